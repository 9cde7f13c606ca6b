#pragma once
// Control IDs of the immediate-mode GUI. Each OnGUI behaviour (and the
// in-game windows) keeps a hint list: the (hint, ID) pairs its controls asked
// for, in order. A pass that asks with the same hints as the last one gets
// the same IDs; a new control gets a new ID from one process-wide counter.
// Lists only grow; the managed GUI resets the cursor before each pass.

#include <cstdint>
#include <utility>
#include <vector>

struct GUIHintList
{
    std::uint32_t cursor = 0;
    std::vector<std::pair<int, int>> entries; // hint, control ID

    // The ID stored for the hint at or after the cursor, else a new one
    // (nextControlID, which then grows) appended at the end.
    int CalculateNextFromHintList(int hint, int& nextControlID);
    int CalculateNextFromHintList(int hint);
    // Moves the cursor to the entry holding the ID at or after it; nothing
    // when there is none.
    void SkipToControlID(int controlID);
    void Reset() { cursor = 0; }
};

// The GUI state that lives for the process.
struct GlobalGUIState
{
    int nextControlID = 1; // never reset
    GUIHintList windowsHintList;
    // Strong handle of the managed IDList over windowsHintList; 0 while the
    // scripts are not loaded.
    std::uint32_t windowsIDListHandle = 0;
};

GlobalGUIState& GetGlobalGUIState();
