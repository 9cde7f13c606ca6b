/*
 * Opens links through the desktop's opener and finds out, without blocking, whether a program
 * handles a link's scheme. Each scheme other than http and https gets one question, run as a child
 * process whose output is read through a pipe; its result is kept in m_Queries and reused. Advance
 * moves a question forward whenever it is asked about or ReapFinished runs, so ReapFinished has to
 * be called regularly for waiting callbacks to fire. Openers are only started and later collected,
 * and their failures are logged at that point.
 */
#include "PlatformDependent/Linux/DesktopDeviceServices.h"

#include "Runtime/Utilities/LogAssert.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// The steady clock does not jump when the system time is set, so deadlines hold.
double SteadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The xdg-mime of the opener's xdg-utils.
std::string QueryProgramBeside(const std::string& opener)
{
    // "/opt/bin/xdg-open" gives "/opt/bin/xdg-mime"; a bare name leaves the search to PATH.
    const size_t slash = opener.rfind('/');
    return slash == std::string::npos ? std::string("xdg-mime") : opener.substr(0, slash + 1) + "xdg-mime";
}

// Why a program could not be started.
std::string SpawnFailure(const std::string& program, int error)
{
    return error == ENOENT ? Format("%s was not found (it comes with the xdg-utils package, which "
                                    "tools/setup.sh installs)",
                                    program.c_str())
                           : Format("%s could not be started: %s", program.c_str(), std::strerror(error));
}

// Why the opener ended with the exit status (xdg-open's documented ones).
std::string OpenerFailure(const std::string& program, int status)
{
    // An opener ended by a signal maps to -1 and so reaches the default, where ExitDescription
    // names the signal.
    switch (WIFEXITED(status) ? WEXITSTATUS(status) : -1)
    {
    case 1:
        return Format("%s did not take the link (status 1)", program.c_str());
    case 3:
        return Format("%s found no program that opens it (status 3; tools/setup.sh installs a web browser)",
                      program.c_str());
    case 4:
        return Format("%s started a program that failed to open it (status 4)", program.c_str());
    default:
        return ExitDescription(program, status);
    }
}

// The most of a question's answer kept.
constexpr size_t kMaxAnswerBytes = 4096;
} // namespace

// The query program is built from m_Opener, not from the parameter, which has been moved from by
// then; m_Opener must therefore be declared before m_QueryProgram.
DesktopDeviceServices::DesktopDeviceServices(std::string opener, double querySeconds)
    : m_Opener(std::move(opener)), m_QueryProgram(QueryProgramBeside(m_Opener)), m_QuerySeconds(querySeconds)
{
    // The one other kind of link the player opens: its answer is there
    // before the first mail is.
    QueryFor("mailto");
}

// Questions still running are killed and their callbacks dropped uncalled; openers still running
// are left alone.
DesktopDeviceServices::~DesktopDeviceServices()
{
    ReapOpeners();
    for (auto& [scheme, query] : m_Queries)
    {
        EndChild(query.process);
        if (query.output >= 0)
            close(query.output);
    }
}

// Returns null when no question is needed. Otherwise it returns the scheme's single entry,
// starting the question on first use; a failed one also stays, so it is not asked again.
DesktopDeviceServices::Query* DesktopDeviceServices::QueryFor(const std::string& scheme)
{
    if (scheme == "http" || scheme == "https")
        return nullptr;
    auto found = m_Queries.find(scheme);
    if (found != m_Queries.end())
        return &found->second;
    Query& query = m_Queries[scheme];
    query.deadline = SteadySeconds() + m_QuerySeconds;
    int pipeEnds[2] = {-1, -1};
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    {
        // With no process and why set, the question counts as finished and failed.
        query.why = Format("no pipe for its answer: %s", std::strerror(errno));
        return &query;
    }
    ChildOptions options;
    options.output = pipeEnds[1];
    options.quiet = true;
    options.endsWithPlayer = true;
    query.process = SpawnChild(m_QueryProgram, {"query", "default", "x-scheme-handler/" + scheme}, options);
    // While the player held this write end too, reading would never reach the end of the output.
    close(pipeEnds[1]);
    if (query.process.pid == 0)
    {
        close(pipeEnds[0]);
        query.why = SpawnFailure(m_QueryProgram, query.process.error);
    }
    else
    {
        query.output = pipeEnds[0];
        // Advance reads until nothing is left, which would stall the player on a blocking pipe.
        fcntl(query.output, F_SETFL, fcntl(query.output, F_GETFL) | O_NONBLOCK);
    }
    return &query;
}

void DesktopDeviceServices::Advance(Query& query)
{
    // What it has printed so far, until its output closes.
    auto readAnswer = [&query]
    {
        // Keeps reading past kMaxAnswerBytes but drops the excess, so the child cannot block on a
        // full pipe. The limit is tested before each append: 4095 bytes kept can still grow by
        // 512, to 4607.
        while (query.output >= 0)
        {
            char buffer[512];
            const ssize_t got = read(query.output, buffer, sizeof(buffer));
            if (got < 0 && errno == EINTR)
                continue;
            // Nothing more for now; the pipe stays open for the next call.
            if (got < 0 && errno == EAGAIN)
                break;
            // Zero is the end of the output; other errors end the reading as well.
            if (got <= 0)
            {
                close(query.output);
                query.output = -1;
            }
            else if (query.answer.size() < kMaxAnswerBytes)
                query.answer.append(buffer, static_cast<size_t>(got));
        }
    };
    // Already finished, or never started: answer and why are final.
    if (query.process.pid <= 0)
        return;
    readAnswer();
    int status = 0;
    std::string why;
    if (CollectChild(query.process, status, why))
    {
        // The child may have written between the first read and its exit, and after this call the
        // pipe is closed.
        readAnswer(); // what it printed as it ended
        if (!why.empty())
            query.why = Format("%s could not be waited for: %s", m_QueryProgram.c_str(), why.c_str());
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            query.why = ExitDescription(m_QueryProgram, status);
    }
    else if (SteadySeconds() >= query.deadline)
    {
        // Kills the keeper and the query program together, as they share a group.
        EndChild(query.process);
        query.why = Format("%s did not answer within %g s", m_QueryProgram.c_str(), m_QuerySeconds);
    }
    else
        return;
    // Something the child started may still hold the write end, so the end of the output may never
    // come.
    if (query.output >= 0)
    {
        close(query.output);
        query.output = -1;
    }
}

// Meant to be asked again while it returns kAsking. A question that failed counts as kAbsent, with
// the reason logged.
LinkProgram DesktopDeviceServices::FindLinkProgram(const std::string& scheme)
{
    Query* query = QueryFor(scheme);
    if (query == nullptr)
        return LinkProgram::kPresent;
    Advance(*query);
    if (query->process.pid > 0)
        return LinkProgram::kAsking;
    if (!query->why.empty())
    {
        ErrorString(Format("OpenURL: which program opens %s: links could not be asked: %s", scheme.c_str(),
                           query->why.c_str()));
        return LinkProgram::kAbsent;
    }
    // The program's desktop file name, or nothing.
    return query->answer.find_first_not_of(" \t\r\n") != std::string::npos ? LinkProgram::kPresent
                                                                           : LinkProgram::kAbsent;
}

// Calls known before returning if the answer is there or none is needed; otherwise ReapFinished
// calls it later, whether the question succeeded or failed.
void DesktopDeviceServices::WhenLinkProgramKnown(const std::string& scheme, std::function<void()> known)
{
    Query* query = QueryFor(scheme);
    if (query != nullptr)
        Advance(*query);
    if (query != nullptr && query->process.pid > 0)
        query->waiting.push_back(std::move(known));
    else
        known();
}

void DesktopDeviceServices::OpenURL(const std::string& url)
{
    ReapOpeners();
    // The URL is one argument of the opener; no shell ever sees it. The
    // opener may outlive the player (the browser it starts does).
    const SpawnedChild child = SpawnChild(m_Opener, {url}, ChildOptions());
    if (child.pid == 0)
    {
        ErrorString(Format("OpenURL: %s could not be opened: %s", url.c_str(),
                           SpawnFailure(m_Opener, child.error).c_str()));
        return;
    }
    // The URL is kept for the message ReapOpeners logs if the opener fails later.
    m_Openers.push_back({child, url});
}

void DesktopDeviceServices::ReapOpeners()
{
    for (size_t i = 0; i < m_Openers.size();)
    {
        int status = 0;
        std::string why;
        if (CollectChild(m_Openers[i].process, status, why))
        {
            if (why.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
                ErrorString(Format("OpenURL: %s could not be opened: %s", m_Openers[i].url.c_str(),
                                   OpenerFailure(m_Opener, status).c_str()));
            // The last entry fills the gap and i stays put, so that entry is checked next: with A,
            // B, C and A ended, C moves to index 0 and is looked at there.
            m_Openers[i] = std::move(m_Openers.back());
            m_Openers.pop_back();
        }
        else
            ++i;
    }
}

void DesktopDeviceServices::ReapFinished()
{
    ReapOpeners();
    // What waited for an answer that has come; it may ask again.
    std::vector<std::function<void()>> due;
    for (auto& [scheme, query] : m_Queries)
    {
        Advance(query);
        // Still running: its callbacks stay queued for a later call.
        if (query.process.pid > 0)
            continue;
        for (std::function<void()>& known : query.waiting)
            due.push_back(std::move(known));
        query.waiting.clear();
    }
    // Called only after the loop over m_Queries, because a callback may ask about a new scheme and
    // so add an entry, or queue itself again.
    for (std::function<void()>& known : due)
        known();
}
