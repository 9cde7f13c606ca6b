#pragma once
// SIGPIPE held back from the calling thread for a scope.

#include <csignal>

// Blocks SIGPIPE in the calling thread for its scope: a write there to a
// pipe or socket whose reader has gone fails with EPIPE instead of ending the
// process (SIGPIPE from a write goes to the writing thread). A SIGPIPE raised
// in the scope is taken at its end; one already held before stays. The
// process's disposition is left as it is.
class PipeSignalHold
{
public:
    PipeSignalHold();
    ~PipeSignalHold();
    PipeSignalHold(const PipeSignalHold&) = delete;
    PipeSignalHold& operator=(const PipeSignalHold&) = delete;

private:
    sigset_t m_Before;
    bool m_HeldBefore = false;
};
