#pragma once
// The process ends only once each of its threads has run its own exit, and
// the last of them releases the process's memory: a thread at the lowest
// priority (SDL's audio device watcher and the GL driver's shader cache
// writer ask for nice 19, the driver's also for SCHED_BATCH) does that at its
// own pace, for seconds on a busy machine. And a priority once lowered comes
// back only with CAP_SYS_NICE or room in RLIMIT_NICE, which an ordinary
// user lacks.
//
// So no thread of the process goes below the process's priority, its main
// thread's nice value and scheduling policy: this file defines setpriority
// and pthread_setschedparam, the calls through which the libraries lower
// their threads. The executable exports them and leads the process's symbol
// search, so that the libraries' calls reach them (as they reach the player's
// sigaction). A request for a thread of the process goes to the system with
// a nice value no higher than the main thread's and SCHED_OTHER in place of
// SCHED_BATCH or SCHED_IDLE (the main thread's own policy where that is one
// of them); any other request goes as it is.

// Gives every thread of the process that runs below the main thread's
// priority the main thread's nice value, and its policy in place of a lower
// one, as far as the system allows: for a thread lowered past the calls
// above (a direct system call). Only async-signal-safe calls: a stop during
// the start calls it from its signal handler.
void LiftThreadsToTheProcessPriority();
