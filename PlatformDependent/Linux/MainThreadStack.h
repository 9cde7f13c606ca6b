#pragma once
// The main thread's stack attributes, read once while the process is small.
//
// The C library answers pthread_getattr_np for the main thread by reading the
// whole of /proc/self/maps. The scripting runtime asks several times while it
// starts, after the GL driver has mapped a few hundred more regions, and each
// answer then costs a fraction of a millisecond. The player's executable
// defines pthread_getattr_np: its definition comes first in the process's
// symbol search, so the libraries' calls reach it. Asked about the main thread
// once the attributes are kept, it answers from them (stack, guard size,
// joinable, the thread's scheduling and affinity now); everything else goes
// to the C library. Sanitizer builds keep the C library's function.

// Reads and keeps the main thread's attributes. Call it from the main
// thread before any other thread starts; later calls do nothing.
void KeepMainThreadStackAttributes();
