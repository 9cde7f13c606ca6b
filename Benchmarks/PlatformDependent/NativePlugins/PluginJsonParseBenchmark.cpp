// Reading a plugin file of many members (as a damaged or grown
// GameService.json or DialogPlugin.json may be): the plugin files' JSON read
// with its check for members given twice (ParsePluginJsonObject), beside the
// same text parsed without a check, for three shapes of file:
//   flat    {"member000000": 0, "member000001": 1, ...}
//   nested  {"achievements": {"a000000": {"percentComplete": 1}, ...}}
//   array   {"scores": {"board": [{"value": 0, "date": 1}, ...]}}
// at 10,000 and 100,000 members. A check that searched the names seen, or a
// reader that went over an object's parent each time the object closed, took
// seconds to minutes for the larger ones. CheckCost measures both in one run,
// interleaved after a warm-up of each, and reports milliseconds for each and
// their ratio, which stays the same whatever the count and the shape while
// the read is linear (at most 3): a case past that bound is an error, and the
// program ends with status 1.

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
// The checked read's time over the plain parse's that a linear read stays
// under, for every shape and count.
constexpr double kMaxCheckRatio = 3.0;
bool gCheckRatioExceeded = false;

enum class FileShape
{
    kFlat,
    kNested,
    kArray,
};
const char* const kFileShapeNames[] = {"flat", "nested", "array"};

std::string PluginFileOfShape(FileShape shape, int count)
{
    std::string text;
    switch (shape)
    {
    case FileShape::kFlat:
        text = "{";
        for (int i = 0; i < count; ++i)
            text += Format("%s\"member%06d\": %d", i == 0 ? "" : ",\n", i, i % 10);
        return text + "}\n";
    case FileShape::kNested:
        text = "{\"achievements\": {";
        for (int i = 0; i < count; ++i)
            text += Format("%s\"a%06d\": {\"percentComplete\": %d}", i == 0 ? "" : ",\n", i, i % 100);
        return text + "}}\n";
    case FileShape::kArray:
    default:
        text = "{\"scores\": {\"board\": [";
        for (int i = 0; i < count; ++i)
            text += Format("%s{\"value\": %d, \"date\": %d}", i == 0 ? "" : ",\n", i % 1000, i);
        return text + "]}}\n";
    }
}

std::string PluginFileOfState(benchmark::State& state)
{
    const auto shape = static_cast<size_t>(state.range(0));
    state.SetLabel(kFileShapeNames[shape]);
    return PluginFileOfShape(static_cast<FileShape>(shape), static_cast<int>(state.range(1)));
}

void ParseChecked(const std::string& text)
{
    nlohmann::json parsed;
    if (!ParsePluginJsonObject(text, 16, parsed).empty())
        std::abort(); // every member is named once
    benchmark::DoNotOptimize(parsed.size());
}

void ParsePlain(const std::string& text)
{
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    benchmark::DoNotOptimize(parsed.size());
}

void SetSize(benchmark::State& state, const std::string& text)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(state.iterations() * state.range(1));
}

// Every shape at both counts.
void ShapesAndCounts(benchmark::internal::Benchmark* benchmark)
{
    for (int shape = 0; shape < static_cast<int>(std::size(kFileShapeNames)); ++shape)
        for (int count : {10000, 100000})
            benchmark->Args({shape, count});
    benchmark->ArgNames({"shape", "members"})->Unit(benchmark::kMillisecond);
}

void ParsePluginFileWithDuplicateCheck(benchmark::State& state)
{
    const std::string text = PluginFileOfState(state);
    for (auto _ : state)
        ParseChecked(text);
    SetSize(state, text);
}
BENCHMARK(ParsePluginFileWithDuplicateCheck)->Apply(ShapesAndCounts);

void ParseJsonWithoutCheck(benchmark::State& state)
{
    const std::string text = PluginFileOfState(state);
    for (auto _ : state)
        ParsePlain(text);
    SetSize(state, text);
}
BENCHMARK(ParseJsonWithoutCheck)->Apply(ShapesAndCounts);

void CheckCost(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string text = PluginFileOfState(state);
    ParseChecked(text);
    ParsePlain(text);
    Clock::duration checked{}, plain{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        ParsePlain(text);
        const Clock::time_point parsed = Clock::now();
        ParseChecked(text);
        checked += Clock::now() - parsed;
        plain += parsed - start;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double checkedMs = std::chrono::duration<double, std::milli>(checked).count() / iterations;
    const double plainMs = std::chrono::duration<double, std::milli>(plain).count() / iterations;
    state.counters["checked_ms"] = checkedMs;
    state.counters["plain_ms"] = plainMs;
    state.counters["ratio"] = checkedMs / plainMs;
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    if (checkedMs > kMaxCheckRatio * plainMs)
    {
        gCheckRatioExceeded = true;
        state.SkipWithError(
            Format("the checked read took %.1f times the plain parse (at most %.0f while it is "
                   "linear)",
                   checkedMs / plainMs, kMaxCheckRatio)
                .c_str());
    }
}
BENCHMARK(CheckCost)->Apply(ShapesAndCounts);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return gCheckRatioExceeded ? 1 : 0;
}
