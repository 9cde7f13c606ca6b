#pragma once
// Runs a program as a child process with its output captured, for tests that
// drive a whole executable. Output is read as it arrives, so a test can wait
// for a line and then signal the child.

#include <cstddef>
#include <string>
#include <vector>

// What a child's standard output and error are.
enum class OutputKind
{
    kPipes, // a pipe each, read apart
    // One description for both, as a service manager's log stream or a
    // terminal gives; this process keeps a copy of it, as the launcher that
    // shares it would (SharedOutputFlags), and reads it as the output
    // (Errors() stays empty).
    kSharedPipe,
    kSharedSocket,   // a connected Unix stream socket
    kSharedTerminal, // a pseudo-terminal in raw mode
};

// Starts argv[0] (found as given, not in PATH) with standard output and
// errors on the given descriptors, as a child the kernel kills with SIGKILL
// when this test program ends however it ends (a time limit's SIGKILL
// included), so that no player or display outlives its test. The thread that
// starts it must outlive it (the kernel watches that thread). The child's
// pid, or -1 with errno set.
int SpawnEndingWithTest(const std::vector<std::string>& argv, int output, int errors);

// The reading and writing ends of a shared output (not kPipes), close-on-exec.
bool OpenSharedOutput(OutputKind output, int& reading, int& writing);
// Fills the pipe, socket or terminal that fd writes to (a pipe's reading end
// will do) until a write would wait, without changing the flags of fd's
// description: through a description of its own that does not wait (a
// socket call by call). False when it could not.
bool FillOutput(int fd);

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts program with the arguments (argv[0] is the program), its output
    // captured. False when it could not be started (a pseudo-terminal where
    // none can be had).
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               OutputKind output = OutputKind::kPipes);

    // Reads output until text appears on stdout (at or after the byte from),
    // the child ends or timeoutSeconds pass (a guard against a hang, not a
    // timing check).
    bool WaitForOutput(const std::string& text, double timeoutSeconds = 120.0, size_t from = 0);
    // Sends a signal to the child.
    void Signal(int signal);
    // Stops reading the child's standard output and fills it, so that the
    // child's next write there waits, as for a reader that stalled; Wait
    // then reads only the errors. A pipe may keep room bytes free (a write
    // that fits goes in, a longer one waits). False when it could not be
    // filled.
    bool StallOutput(size_t room = 0);
    // What a stalled pipe or socket holds now, read without waiting: after
    // Wait, the bytes StallOutput left there and what the child wrote after
    // them.
    std::string ReadStalledOutput();
    // The file status flags (F_GETFL) of this process's copy of a shared
    // output; -1 for pipes of the child's own.
    int SharedOutputFlags() const;
    int GetPid() const { return m_Pid; }
    // Reads the rest of the output and waits for the child (killed after
    // timeoutSeconds); the exit status, or 128 + signal when it was killed.
    int Wait(double timeoutSeconds = 120.0);

    const std::string& Output() const { return m_Out; }
    const std::string& Errors() const { return m_Err; }

private:
    // Reads what is available within timeoutSeconds; false once both pipes closed.
    bool Pump(double timeoutSeconds);

    int m_Pid = -1;
    int m_OutFd = -1;
    int m_ErrFd = -1;
    int m_SharedFd = -1;    // this process's copy of a shared output
    bool m_Stalled = false; // StallOutput: stdout is left unread
    std::string m_Out;
    std::string m_Err;
};

// Runs to the end; the exit status.
int RunChildProcess(const std::string& program, const std::vector<std::string>& arguments, std::string* out,
                    std::string* err = nullptr);
