#pragma once
// A process may be started on some of the machine's processors only (taskset,
// a container's share of them), and the GL driver moves its threads onto the
// others: its start reads each processor's cache layout by moving the calling
// thread (the player's main thread) onto every processor of the machine in
// turn, where it waits for its turn on each busy one (seconds on a loaded
// machine, at every start), and its shader cache writer asks for every
// processor.
//
// So no thread of the process leaves the processors it was started on: this
// file defines pthread_setaffinity_np and sched_setaffinity, the calls
// through which the libraries move their threads. A request about a thread of
// the process goes to the system with the processors it names among the
// process's own; one that names none of them is refused with EINVAL, as the
// system refuses processors that are all offline or outside the process's
// cpuset (the driver passes such a processor by). Every other request is the
// C library's, answered as it answers, errno included: another process's, and
// a set of processors too large to be read here.
//
// The process's processors are those its main thread may run on as the
// program's statics are made. As with ThreadPriorities.h, the definitions
// come with the shell library, and every program linked with it (the player,
// the tilt bot, the benchmarks that link the shell, the test programs) has
// them and exports them; a test asks dlsym(RTLD_NEXT, ...) for the C
// library's own.

#include <sched.h>

// The processors the process was started on (all of them where they could
// not be read).
const cpu_set_t& ProcessorsOfTheProcess();
