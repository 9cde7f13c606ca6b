// ShaderLab parsing: the whole shader texts of the parser's fuzz seeds (the
// built-in default shader and one shader for each part of the language),
// parsed to trees, and the same texts run through the scanner alone.
// ScanShare measures both in one run, interleaved and warmed up, and reports
// microseconds per KB of text for each and the share of a parse spent
// scanning.

#include "External/shaderlab/Library/ShaderParser.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/TestSupport/TestPaths.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
void DropConsole(const char*, void*) {}

// The corpus files named seed-*: shader texts that parse without errors.
const std::vector<std::string>& ShaderTexts()
{
    static const std::vector<std::string> s_Texts = []
    {
        SetConsoleSink(&DropConsole, nullptr); // the colour-material state echoes
        std::vector<std::string> texts;
        std::set<std::string> files;
        GetFolderContentsAtPath(TestSourcePath("Tools/Fuzz/corpus/ShaderTextFuzzer"), files);
        for (const std::string& path : files)
        {
            std::string text;
            if (path.find("/seed-") != std::string::npos && ReadStringFromFile(&text, path))
                texts.push_back(text);
        }
        return texts;
    }();
    return s_Texts;
}

double TextKB()
{
    size_t bytes = 0;
    for (const std::string& text : ShaderTexts())
        bytes += text.size();
    return static_cast<double>(bytes) / 1024.0;
}

void ParseAll()
{
    for (const std::string& text : ShaderTexts())
    {
        ShaderErrors errors;
        std::unique_ptr<ShaderLab::ParserShader> tree(
            ShaderLab::ParseShaderText(text.data(), text.size(), ShaderLab::kShaderRendererGLES11, errors));
        benchmark::DoNotOptimize(tree.get());
    }
}

void ScanAll()
{
    for (const std::string& text : ShaderTexts())
    {
        ShaderErrors errors;
        benchmark::DoNotOptimize(ShaderLab::ScanShaderTokens(text.data(), text.size(), errors));
    }
}

void SetBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * TextKB() * 1024.0));
}

void ParseShaderTexts(benchmark::State& state)
{
    for (auto _ : state)
        ParseAll();
    SetBytes(state);
}
BENCHMARK(ParseShaderTexts);

void ScanShaderTexts(benchmark::State& state)
{
    for (auto _ : state)
        ScanAll();
    SetBytes(state);
}
BENCHMARK(ScanShaderTexts);

void ScanShare(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 200; ++i)
    {
        ParseAll();
        ScanAll();
    }
    Clock::duration scan{}, parse{};
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        ScanAll();
        const Clock::time_point scanned = Clock::now();
        ParseAll();
        parse += Clock::now() - scanned;
        scan += scanned - start;
    }
    const double iterations = static_cast<double>(state.iterations());
    const double scanUs = std::chrono::duration<double, std::micro>(scan).count() / iterations;
    const double parseUs = std::chrono::duration<double, std::micro>(parse).count() / iterations;
    state.counters["parse_us_per_KB"] = parseUs / TextKB();
    state.counters["scan_us_per_KB"] = scanUs / TextKB();
    state.counters["scan_share"] = scanUs / parseUs;
    state.counters["KB"] = TextKB();
}
BENCHMARK(ScanShare);
} // namespace
