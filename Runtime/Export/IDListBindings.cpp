/*
 * Forwards the managed IDList's calls to the native hint list whose address the managed object
 * holds. All of them pass through HintList, which raises if the address is null and otherwise
 * trusts it to point to a GUIHintList.
 */
#include "Runtime/Export/IDListBindings.h"

#include "Runtime/GUI/GUIState.h"
#include "Runtime/Mono/MonoExceptions.h"

namespace
{
// The list, or a NullReferenceException naming the call.
GUIHintList& HintList(void* list, const char* call)
{
    if (list == nullptr)
        RaiseNullReferenceExceptionFormatted("%s accessing GUI state from destroyed monobehaviour", call);
    // The cast from void* is unchecked, so the managed side must pass the address of a GUIHintList
    // and of no other type.
    return *static_cast<GUIHintList*>(list);
}
} // namespace

void IDList_Internal_SkipToControlID(void* list, int controlID)
{
    HintList(list, "SkipToControlID").SkipToControlID(controlID);
}

int IDList_CalculateNextFromHintList(void* list, int hint)
{
    return HintList(list, "CalculateNextFromHintList").CalculateNextFromHintList(hint);
}

void IDList_ResetIdx(void* list)
{
    HintList(list, "ResetIDx").Reset();
}
