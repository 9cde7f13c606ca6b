// What the console costs: a line written to /dev/null through it (a
// printf-style line and a log record) beside one write of the same bytes,
// and a record of a 100 MB message, in time and in memory beyond the
// message's own. ConsoleLineBesideWrite measures both in one run,
// interleaved after a warm-up of each, in this thread's CPU time, and reports
// microseconds a line for each and their ratio. Standard output points at
// /dev/null while a benchmark runs and comes back for the report.

#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
// Standard output points at /dev/null for the scope.
class OutputToNull
{
public:
    OutputToNull()
    {
        std::cout.flush();
        std::fflush(stdout);
        m_Saved = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~OutputToNull()
    {
        dup2(m_Saved, STDOUT_FILENO);
        close(m_Saved);
    }
    OutputToNull(const OutputToNull&) = delete;
    OutputToNull& operator=(const OutputToNull&) = delete;

private:
    int m_Saved = -1;
};

enum LineKind
{
    kPrintfLine,
    kLogRecord,
};
const char* const kLineKindNames[] = {"printf line", "log record"};

constexpr char kSourceFile[] = "Runtime/Misc/SaveAndLoadHelper.cpp";
constexpr int kSourceLine = 42;
constexpr int kObjects = 347;

void WriteConsoleLine(LineKind kind)
{
    if (kind == kPrintfLine)
        ConsolePrintf("Loaded Objects now: %d\n", kObjects);
    else
        LogMessage("Loaded Objects now", 0, kSourceFile, kSourceLine, kLogModeLog);
}

// The bytes the console writes for the line.
std::string ConsoleLineText(LineKind kind)
{
    if (kind == kPrintfLine)
        return Format("Loaded Objects now: %d\n", kObjects);
    return Format("Loaded Objects now\n \n(Filename: %s Line: %d)\n\n", kSourceFile, kSourceLine);
}

void WriteRaw(const std::string& text)
{
    if (write(STDOUT_FILENO, text.data(), text.size()) < 0)
        std::abort();
}

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ConsoleLine(benchmark::State& state)
{
    const auto kind = static_cast<LineKind>(state.range(0));
    state.SetLabel(kLineKindNames[kind]);
    OutputToNull output;
    for (auto _ : state)
        WriteConsoleLine(kind);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ConsoleLine)->Arg(kPrintfLine)->Arg(kLogRecord);

void ConsoleLineBesideWrite(benchmark::State& state)
{
    constexpr int kLines = 100;
    const auto kind = static_cast<LineKind>(state.range(0));
    state.SetLabel(kLineKindNames[kind]);
    const std::string text = ConsoleLineText(kind);
    OutputToNull output;
    for (int i = 0; i < 10 * kLines; ++i)
    {
        WriteConsoleLine(kind);
        WriteRaw(text);
    }
    double console = 0.0, raw = 0.0;
    for (auto _ : state)
    {
        const double start = ThreadCpuSeconds();
        for (int i = 0; i < kLines; ++i)
            WriteConsoleLine(kind);
        const double written = ThreadCpuSeconds();
        for (int i = 0; i < kLines; ++i)
            WriteRaw(text);
        console += written - start;
        raw += ThreadCpuSeconds() - written;
    }
    const double lines = static_cast<double>(state.iterations()) * kLines;
    state.counters["console_us"] = console / lines * 1e6;
    state.counters["write_us"] = raw / lines * 1e6;
    state.counters["ratio"] = console / raw;
}
BENCHMARK(ConsoleLineBesideWrite)->Arg(kPrintfLine)->Arg(kLogRecord);

// Kilobytes on a line of /proc/self/status ("VmRSS:", "VmHWM:"); -1 when absent.
long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::char_traits<char>::length(field), nullptr, 10);
    return -1;
}

// Starts the process's peak resident size afresh from its present one.
bool ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// A record of a 100 MB message, as a log record and as a printf-style line
// ("%s\n"): its time, and the most memory it took beyond what the process
// held before (the message's own pages among them).
void HugeRecord(benchmark::State& state)
{
    constexpr size_t kMessageBytes = size_t(100) << 20;
    const auto kind = static_cast<LineKind>(state.range(0));
    state.SetLabel(kLineKindNames[kind]);
    const std::string message(kMessageBytes, 'x');
    OutputToNull output;
    long mostBeyond = 0, mostPeak = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (!ResetPeakMemory())
        {
            state.SkipWithError("the peak resident size cannot be reset here (/proc/self/clear_refs)");
            break;
        }
        const long before = StatusKilobytes("VmRSS:");
        state.ResumeTiming();
        if (kind == kPrintfLine)
            ConsolePrintf("%s\n", message.c_str());
        else
            LogMessage(message.c_str(), 0, kSourceFile, kSourceLine, kLogModeLog);
        state.PauseTiming();
        const long peak = StatusKilobytes("VmHWM:");
        mostBeyond = std::max(mostBeyond, peak - before);
        mostPeak = std::max(mostPeak, peak);
        state.ResumeTiming();
    }
    state.counters["beyond_MB"] = static_cast<double>(mostBeyond) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(mostPeak) / 1024.0;
}
BENCHMARK(HugeRecord)->Arg(kPrintfLine)->Arg(kLogRecord)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace
