#pragma once
// The process ends only once each of its threads has run its own exit, and
// the last of them releases the process's memory: a thread at the lowest
// priority (SDL's audio device watcher and the GL driver's shader cache
// writer put theirs at nice 19) does that at its own pace, for seconds on a
// busy machine. Before the player's process ends, its other threads are
// lifted to the ending thread's priority.

// Gives every other thread of the process that runs below the calling
// thread's priority the calling thread's nice value, and its scheduling
// policy in place of SCHED_BATCH or SCHED_IDLE, as far as the system allows
// (raising a priority takes CAP_SYS_NICE or room in RLIMIT_NICE); a thread
// above it is left as it is. Only async-signal-safe calls: a stop during
// the start calls it from its signal handler.
void LiftOtherThreadsToThisPriority();
