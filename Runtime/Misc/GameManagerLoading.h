#pragma once
// Filling the managers table from data: the global managers from "mainData"
// at start-up (path ID = slot + 1), the level managers of every level, and the
// checks that rebuild the table from the managers in memory.

#include <string>
#include <vector>

class GameManager;

// Before the graphics exist: the player settings, input manager, build
// settings, render manager and quality settings (slots 0, 1, 11, 6, 13, in
// that order) are loaded from the file and entered. A slot whose class is not
// part of this build is left empty. Returns "" or the error text of the first
// slot that failed ("Could not preload global game manager #%i"); the slots
// after it are not tried.
std::string PreloadGlobalManagers(const std::string& path);
// After the graphics exist: every global slot 0..16 from the file, a manager
// missing from the file made with defaults; then RebuildManagerTable and the
// reservation of the low instance IDs. Returns "" or the error text.
std::string PlayerLoadGlobalManagers(const std::string& path);
// Enters each manager in memory into the slot of its class. Returns the
// problems of the global slots (" Missing X", " Too many instances of X"),
// "" when each global manager is there exactly once. Level slots with a
// missing or doubled manager stay empty without a word.
std::string RebuildManagerTable();
// Enters the managers a level just loaded (and every other manager in memory)
// by exact class; a slot without one gets a manager made with defaults. Two
// managers of one class are reported and the first in load order is taken:
// the listed ones in list order, then the others by when they got their IDs.
void RegisterLoadedManagers(const std::vector<int>& instanceIDs);
// A manager of the class made in code: defaults, awakened (mode 0), named
// after its class. nullptr (reported) when the class is no game manager.
GameManager* CreateDefaultManager(int classID);
