#include "Tools/PlayerDataBaker/LevelOrderGenerator.h"

#include "Runtime/Serialize/FileUtilities.h"
#include "Tools/PlayerDataBaker/LevelRoute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace
{
// The weights of the score (Game/Levels/README.md).
constexpr float kTurnWeight = 2.0f;
constexpr float kHoleSideWeight = 3.0f;
constexpr float kNarrowWeight = 0.5f;
constexpr float kDropWeight = 3.0f;
constexpr float kSecondsWeight = 2.0f;
// The estimate: a steady pace with time lost at turns and beside holes
// (near the bot's times on the first levels it played).
constexpr float kEstimateStartSeconds = 0.5f;
constexpr float kEstimateCellsPerSecond = 6.0f;
constexpr float kEstimateTurnSeconds = 0.2f;
constexpr float kEstimateHoleSideSeconds = 0.15f;

bool OrderFail(std::string* error, const std::string& message)
{
    if (error != nullptr)
        *error = message;
    return false;
}

bool ReadNumber(const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}
} // namespace

LevelMeasures MeasureLevel(const LevelGrid& grid)
{
    LevelMeasures measures;
    for (const LevelGridCell& cell : grid.cells)
    {
        measures.pickups += cell.kind == LevelCell::kPickup;
        measures.checkpoints += cell.kind == LevelCell::kCheckpoint;
    }
    const LevelRoute route = PlanLevelRoute(grid);
    measures.complete = route.complete;
    if (!route.complete)
        return measures;
    const std::vector<LevelCellRef>& cells = route.cells;
    measures.moves = static_cast<int>(cells.size()) - 1;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        const LevelCellRef& cell = cells[i];
        measures.holeSides += IsBesideHole(grid, cell.row, cell.column);
        if (i == 0)
            continue;
        const LevelCellRef& from = cells[i - 1];
        if (grid.At(cell.row, cell.column).height < grid.At(from.row, from.column).height)
            ++measures.drops;
        // Across the way: the two cells beside this one, square to the move.
        const int acrossRow = cell.column - from.column;
        const int acrossColumn = cell.row - from.row;
        if (!IsLevelCellOpen(grid, cell.row + acrossRow, cell.column + acrossColumn) &&
            !IsLevelCellOpen(grid, cell.row - acrossRow, cell.column - acrossColumn))
            ++measures.narrowCells;
        if (i >= 2)
        {
            const LevelCellRef& before = cells[i - 2];
            if (cell.row - from.row != from.row - before.row ||
                cell.column - from.column != from.column - before.column)
                ++measures.turns;
        }
    }
    return measures;
}

float EstimateLevelSeconds(const LevelMeasures& measures)
{
    return kEstimateStartSeconds + static_cast<float>(measures.moves) / kEstimateCellsPerSecond +
           kEstimateTurnSeconds * static_cast<float>(measures.turns) +
           kEstimateHoleSideSeconds * static_cast<float>(measures.holeSides);
}

float LevelDifficultyScore(const LevelMeasures& measures, float seconds)
{
    return static_cast<float>(measures.moves) + kTurnWeight * static_cast<float>(measures.turns) +
           kHoleSideWeight * static_cast<float>(measures.holeSides) +
           kNarrowWeight * static_cast<float>(measures.narrowCells) +
           kDropWeight * static_cast<float>(measures.drops) + kSecondsWeight * seconds;
}

float ParTimeFor(float seconds)
{
    // The product is rounded to a thousandth first, so a product that is a
    // multiple of 0.5 stays one and is not raised through the float's last bit.
    const double product = std::round(static_cast<double>(seconds) * kParTimeMargin * 1000.0) / 1000.0;
    return static_cast<float>(std::ceil(product * 2.0) / 2.0);
}

bool ParseBotRuns(const std::string& text, std::vector<BotRun>& runs, std::string* error)
{
    std::vector<BotRun> parsed;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line))
    {
        ++number;
        const std::string where = std::string(kBotTimesFile) + ", line " + std::to_string(number) + ": ";
        std::istringstream words(line.substr(0, line.find('#')));
        std::vector<std::string> fields;
        for (std::string word; words >> word;)
            fields.push_back(word);
        if (fields.empty())
            continue;
        if (fields.front() == kBotLineWord)
            fields.erase(fields.begin());
        BotRun run;
        std::set<std::string> seen;
        for (const std::string& field : fields)
        {
            const size_t equals = field.find('=');
            if (equals == std::string::npos || equals == 0)
                return OrderFail(error, where + "expected key=value, not \"" + field + "\"");
            const std::string key = field.substr(0, equals);
            const std::string text = field.substr(equals + 1);
            // Taken out of those in the level: "2/3".
            const std::string taken = text.substr(0, text.find('/'));
            double value = 0.0;
            const bool numeric = ReadNumber(key == "pickups" || key == "checkpoints" ? taken : text, value);
            auto count = [&](int& out)
            {
                if (!numeric || value < 0.0 || value > 1e9 || value != std::floor(value))
                    return false;
                out = static_cast<int>(value);
                return true;
            };
            bool good = true;
            if (key == "scene")
                good = count(run.scene) && run.scene >= 1;
            else if (key == "route")
            {
                good = !text.empty();
                run.route = text;
            }
            else if (key == "finished")
            {
                good = numeric && (value == 0.0 || value == 1.0);
                run.finished = value == 1.0;
            }
            else if (key == "time")
            {
                good = numeric && value >= 0.0 && value <= 86400.0;
                run.seconds = static_cast<float>(value);
            }
            else if (key == "frames")
                good = count(run.frames);
            else if (key == "pickups")
                good = count(run.pickups);
            else if (key == "checkpoints")
                good = count(run.checkpoints);
            else if (key == "falls")
                good = count(run.falls);
            // Other keys (the seed, the noise, the rating) are the bot's own.
            if (!good)
                return OrderFail(error, where + "bad value \"" + text + "\" for " + key);
            seen.insert(key);
        }
        for (const char* required : {"scene", "finished", "time"})
            if (seen.count(required) == 0)
                return OrderFail(error, where + "no " + required);
        parsed.push_back(run);
    }
    runs = std::move(parsed);
    return true;
}

float BotSeconds(const std::vector<BotRun>& runs, int scene)
{
    std::vector<float> times;
    for (const BotRun& run : runs)
        if (run.scene == scene && run.finished && run.route == kBotGoalRoute)
            times.push_back(run.seconds);
    if (times.empty())
        return 0.0f;
    std::sort(times.begin(), times.end());
    const size_t middle = times.size() / 2;
    return times.size() % 2 == 1 ? times[middle] : 0.5f * (times[middle - 1] + times[middle]);
}

bool PlaceLevels(const std::string& levelsFolder, std::vector<PlacedLevel>& placed, std::string* error)
{
    std::vector<BotRun> runs;
    std::string text;
    const fs::path folder(levelsFolder);
    std::error_code exists;
    // Without the bot's file every level is estimated.
    if (fs::exists(folder / kBotTimesFile, exists))
    {
        if (!ReadStringFromFile(&text, (folder / kBotTimesFile).string()))
            return OrderFail(error, std::string(kBotTimesFile) + ": could not be read");
        if (!ParseBotRuns(text, runs, error))
            return false;
    }

    std::vector<int> breathers;
    if (fs::exists(folder / kBreathersFile, exists))
    {
        if (!ReadStringFromFile(&text, (folder / kBreathersFile).string()))
            return OrderFail(error, std::string(kBreathersFile) + ": could not be read");
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
        {
            std::istringstream words(line.substr(0, line.find('#')));
            std::string word;
            if (!(words >> word))
                continue;
            double scene = 0.0;
            if (!ReadNumber(word, scene) || scene < 1.0 || scene != std::floor(scene) || (words >> word))
                return OrderFail(error, std::string(kBreathersFile) + ", line " + std::to_string(number) +
                                            ": expected one scene number");
            breathers.push_back(static_cast<int>(scene));
        }
    }

    std::vector<PlacedLevel> levels;
    const std::map<int, std::string> files = FindLevelFiles(levelsFolder);
    if (files.empty())
        return OrderFail(error, levelsFolder + ": no levels");
    for (const auto& [scene, path] : files)
    {
        const std::string source = std::to_string(scene) + ".level";
        LevelGrid grid;
        std::string parseError;
        if (!ReadStringFromFile(&text, path))
            return OrderFail(error, source + ": could not be read");
        if (!ParseLevelGrid(text, grid, &parseError))
            return OrderFail(error, source + ", " + parseError);
        const LevelMeasures measures = MeasureLevel(grid);
        if (!measures.complete)
            return OrderFail(error, source + ": no route from the start through the checkpoints to the goal");
        PlacedLevel level;
        level.scene = scene;
        level.seconds = BotSeconds(runs, scene);
        level.measured = level.seconds > 0.0f;
        if (!level.measured)
            level.seconds = EstimateLevelSeconds(measures);
        level.score = LevelDifficultyScore(measures, level.seconds);
        level.parSeconds = ParTimeFor(level.seconds);
        level.breather = std::find(breathers.begin(), breathers.end(), scene) != breathers.end();
        levels.push_back(level);
    }
    for (int scene : breathers)
        if (files.count(scene) == 0)
            return OrderFail(error, std::string(kBreathersFile) + ": no level " + std::to_string(scene));

    // By score, the scene number breaking ties; then the n-th breather
    // opens page n + 1.
    std::vector<PlacedLevel> ordered;
    for (const PlacedLevel& level : levels)
        if (!level.breather)
            ordered.push_back(level);
    std::sort(ordered.begin(), ordered.end(),
              [](const PlacedLevel& a, const PlacedLevel& b)
              { return a.score != b.score ? a.score < b.score : a.scene < b.scene; });
    for (size_t n = 0; n < breathers.size(); ++n)
    {
        const auto breather =
            std::find_if(levels.begin(), levels.end(),
                         [&](const PlacedLevel& level) { return level.scene == breathers[n]; });
        const size_t at = std::min(ordered.size(), (n + 1) * static_cast<size_t>(kLevelsPerPage));
        if (at == 0 || !(breather->score < ordered[at - 1].score))
            return OrderFail(error, std::string(kBreathersFile) + ": level " +
                                        std::to_string(breather->scene) +
                                        " is no breather: its score is not below the level's before it");
        ordered.insert(ordered.begin() + static_cast<std::ptrdiff_t>(at), *breather);
    }
    placed = std::move(ordered);
    return true;
}

std::string LevelOrderText(const std::vector<PlacedLevel>& placed)
{
    std::string text =
        "# Generated by tools/level-order.sh from the levels, bot-times.txt and breathers.txt;\n"
        "# do not edit. Scene number and par time in seconds, in playing order; the comment\n"
        "# gives the level's time (bot: measured, estimate: from its route) and its score.\n";
    for (const PlacedLevel& level : placed)
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%d %g # %s %.2f s, score %.1f%s\n", level.scene, level.parSeconds,
                      level.measured ? "bot" : "estimate", level.seconds, level.score,
                      level.breather ? ", breather" : "");
        text += line;
    }
    return text;
}

bool MakeLevelOrder(const std::string& levelsFolder, std::string& text, std::string* error)
{
    std::vector<PlacedLevel> placed;
    if (!PlaceLevels(levelsFolder, placed, error))
        return false;
    text = LevelOrderText(placed);
    return true;
}
