/*
 * Matches hints from a list's cursor onward and draws on the shared counter when no usable entry
 * is left.
 */
#include "Runtime/GUI/GUIState.h"

int GUIHintList::CalculateNextFromHintList(int hint, int& nextControlID)
{
    for (std::size_t i = cursor; i < entries.size(); ++i)
    {
        if (entries[i].first != hint)
            continue;
        // Entries passed over are not tried again before Reset: with hints 5, 7, 9, asking for 9
        // and then 7 appends a new 7.
        cursor = static_cast<std::uint32_t>(i + 1);
        if (entries[i].second != 0)
            return entries[i].second;
        break;
    }
    const int id = nextControlID++;
    entries.emplace_back(hint, id);
    cursor = static_cast<std::uint32_t>(entries.size());
    return id;
}

int GUIHintList::CalculateNextFromHintList(int hint)
{
    return CalculateNextFromHintList(hint, GetGlobalGUIState().nextControlID);
}

void GUIHintList::SkipToControlID(int controlID)
{
    for (std::size_t i = cursor; i < entries.size(); ++i)
        if (entries[i].second == controlID)
        {
            // Stays on the entry, so the next request can still match it.
            cursor = static_cast<std::uint32_t>(i);
            return;
        }
}

GlobalGUIState& GetGlobalGUIState()
{
    static GlobalGUIState s_State;
    return s_State;
}
