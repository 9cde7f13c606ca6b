#pragma once
// Internal calls of the managed IDList: a GUI hint list by the address of its
// native record.

void IDList_Internal_SkipToControlID(void* list, int controlID);
int IDList_CalculateNextFromHintList(void* list, int hint);
void IDList_ResetIdx(void* list);
