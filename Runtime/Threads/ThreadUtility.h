#pragma once
// Identity of the engine's main thread. Player initialisation records it;
// before that no thread is the main thread.

void SetMainThreadToCurrent();
void ClearMainThread();
bool CurrentThreadIsMainThread();
