// Reading a plugin file of 100,000 members (1.9 MB, as a damaged or grown
// GameService.json may be): the plugin files' JSON read with its check for
// members given twice (ParsePluginJsonObject), beside the same text parsed
// without a check, for 10,000 and 100,000 members (a check that searched the
// names seen took seconds for the larger one). CheckCost measures both in one
// run, interleaved after a warm-up of each, and reports milliseconds for each
// and their ratio, which stays the same whatever the count while the check is
// linear.

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Utilities/LogAssert.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

namespace
{
// {"member000000": 0, "member000001": 1, ...}
std::string ManyMembers(int count)
{
    std::string text = "{";
    for (int i = 0; i < count; ++i)
        text += Format("%s\"member%06d\": %d", i == 0 ? "" : ",\n", i, i % 10);
    return text + "}\n";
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
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ParsePluginFileWithDuplicateCheck(benchmark::State& state)
{
    const std::string text = ManyMembers(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ParseChecked(text);
    SetSize(state, text);
}
BENCHMARK(ParsePluginFileWithDuplicateCheck)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void ParseJsonWithoutCheck(benchmark::State& state)
{
    const std::string text = ManyMembers(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ParsePlain(text);
    SetSize(state, text);
}
BENCHMARK(ParseJsonWithoutCheck)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void CheckCost(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::string text = ManyMembers(static_cast<int>(state.range(0)));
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
}
BENCHMARK(CheckCost)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace
