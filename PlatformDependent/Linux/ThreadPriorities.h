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
// their threads. A request that would put another thread of the process
// below the main thread goes to the system with a nice value no higher than
// the main thread's and SCHED_OTHER in place of SCHED_BATCH or SCHED_IDLE
// (the main thread's own policy where that is one of them). Every other
// request is the C library's, answered as it answers, errno included: the
// main thread's own (it sets the floor), another process's, a raise, and
// arguments the system refuses.
//
// The definitions come with the shell library: every program linked with it
// has them, not the player alone (the tilt bot, the benchmarks that link the
// shell, the test programs). The linker exports an executable's definition
// of a function the C library also defines, so the libraries' calls reach
// them in each of those programs (as they reach the player's sigaction); a
// test that calls setpriority or pthread_setschedparam calls these, and asks
// dlsym(RTLD_NEXT, ...) for the C library's own.

// Gives every thread of the process that runs below the main thread's
// priority the main thread's nice value, and its policy in place of a lower
// one, as far as the system allows: for a thread lowered past the calls
// above (a direct system call). Only async-signal-safe calls: a stop during
// the start calls it from its signal handler.
void LiftThreadsToTheProcessPriority();
