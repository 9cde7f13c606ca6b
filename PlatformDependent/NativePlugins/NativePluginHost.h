#pragma once
// What the plugin stand-ins need of the rest of the player: the folders they
// write into and a few calls into the shell and the renderer
// (PluginHostServices, which the engine bridge installs at start-up). The
// inert defaults let the plugins work in tests and headless runs.

#include "Runtime/Utilities/ServiceSlot.h"

#include <string>

// The user's data folder and the documents folder. Defaults: the saved
// preferences' folder (GetPreferencesFolder) and its "Documents" sub-folder.
// Folders are created when first written to.
void SetPluginFolders(const std::string& dataFolder, const std::string& documentsFolder);
std::string GetPluginDataFolder();
std::string GetPluginDocumentsFolder();

// The calls into the shell and the renderer, reached through
// ServiceSlot<PluginHostServices>. The base class does nothing and refuses
// screenshots (reported).
class PluginHostServices
{
public:
    virtual ~PluginHostServices() = default;

    // Pauses (true) or resumes (false) the player while a modal view is shown.
    virtual void PausePlayer(bool pause) {}
    // Turns multisampling of the window surface on or off.
    virtual void SetSurfaceMSAA(bool enable, int samples) {}
    // Writes the current frame as a PNG file; false when it could not.
    virtual bool WriteScreenshot(const std::string& path);
};

// Resolves a path a script passed so that it stays inside the documents
// folder: a relative path is taken from that folder, an absolute one must
// lie in it. "..", symbolic links and absolute paths cannot lead out.
// Reports and returns false otherwise.
bool ResolvePathInDocuments(const char* scriptPath, std::string& out);

// Creates the folder and replaces the file atomically
// (WriteBytesToFileAtomically). Reports and returns false on failure.
bool WriteFileAtomically(const std::string& path, const std::string& contents);

// A malloc'ed copy of text, for strings handed back to scripts (the caller
// frees it); null stays null.
char* CopyStringForScript(const char* text);
char* CopyStringForScript(const std::string& text);

// Text from a plugin argument: null reads as empty.
inline std::string PluginText(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}
