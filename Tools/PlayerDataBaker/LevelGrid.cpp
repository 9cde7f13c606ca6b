/*
 * Reads the text formats that describe levels and finds the level files in a folder. Both parsers
 * split the text into numbered lines, check everything into a local result and move it to the
 * caller's object only at the end, so a failed parse leaves that object as it was. The first
 * problem stops the parse and is reported with line and column through one shared helper. The grid
 * parser gathers all rows first and then walks the heights and cells together, since each must
 * agree with the other.
 */
#include "Tools/PlayerDataBaker/LevelGrid.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

namespace
{
// The text split into lines, each with its 1-based number; '\r' before the
// line break is dropped.
struct Line
{
    int number;
    std::string text;
};

// Empty text gives one empty line, and text ending in a line break gives an extra empty line at
// the end; the parsers skip both as blank.
std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    size_t start = 0;
    int number = 1;
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        // A '\r' left in place would count towards the row's width and be read as a cell.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back({number++, line});
        start = end + 1;
    }
    return lines;
}

// Returns false in every case, so a parser can report and leave in one statement; error may be
// null when the caller wants no message.
bool Fail(std::string* error, int line, int column, const std::string& message)
{
    if (error != nullptr)
        *error = "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
    return false;
}

// A '#' counts as a comment only as the first character after spaces and tabs.
bool IsBlankOrComment(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

std::string Printable(char c)
{
    if (c >= 0x20 && c < 0x7f)
        return std::string("'") + c + "'";
    char buffer[8];
    // The cast keeps a byte above 0x7f from being widened as a negative number: 0xc3 prints as
    // 0xc3 and not as 0xffffffc3. With the terminator the text takes 5 of the 8 bytes.
    std::snprintf(buffer, sizeof(buffer), "0x%02x", static_cast<unsigned char>(c));
    return buffer;
}

// Sets the kind, and for a digit the checkpoint number too; the height is left to the caller.
// False means the symbol is unknown.
bool ReadCell(char c, LevelGridCell& cell)
{
    if (c >= '1' && c <= '9')
    {
        cell.kind = LevelCell::kCheckpoint;
        cell.checkpointNumber = c - '0';
        return true;
    }
    switch (c)
    {
    case '-':
    case '.':
    case '#':
    case 'O':
    case '*':
    case 'S':
    case 'G':
    case 'd':
        // The enumerators have the symbols themselves as values, so a new symbol needs both an
        // enumerator with that value and a case here.
        cell.kind = static_cast<LevelCell>(c);
        return true;
    default:
        return false;
    }
}
} // namespace

// The sections may come in either order, and blank lines are skipped even inside a grid. Rows are
// paired by position, not by line number.
bool ParseLevelGrid(const std::string& text, LevelGrid& grid, std::string* error)
{
    enum class Section
    {
        kNone,
        kHeights,
        kCells,
    };
    std::vector<Line> heights;
    std::vector<Line> cells;
    std::vector<Line> everyTime;
    Section section = Section::kNone;
    for (const Line& line : SplitLines(text))
    {
        // Inside a grid '#' is a wall, so comments come before the grids.
        if (section == Section::kNone ? IsBlankOrComment(line.text) : Trimmed(line.text).empty())
            continue;
        // Serves only to recognise keywords. Grid rows are stored untrimmed, so a stray space is
        // reported as an unknown symbol at its true column.
        const std::string word = Trimmed(line.text);
        if (word == "heights" || word == "cells")
        {
            std::vector<Line>& target = word == "heights" ? heights : cells;
            if (!target.empty())
                return Fail(error, line.number, 1, "the section \"" + word + "\" is given twice");
            section = word == "heights" ? Section::kHeights : Section::kCells;
            continue;
        }
        if (section == Section::kNone && word.rfind("every ", 0) == 0)
        {
            // Kept for later, because the checkpoints it names are unknown until the grid is read.
            everyTime.push_back(line);
            continue;
        }
        if (section == Section::kNone)
            return Fail(error, line.number, 1, "expected \"heights\" or \"cells\" before the grid");
        (section == Section::kHeights ? heights : cells).push_back(line);
    }
    if (heights.empty())
        return Fail(error, 1, 1, "the level has no \"heights\" grid");
    if (cells.empty())
        return Fail(error, 1, 1, "the level has no \"cells\" grid");
    if (heights.size() != cells.size())
        return Fail(error, cells.front().number, 1,
                    "the cells grid has " + std::to_string(cells.size()) + " rows, the heights grid " +
                        std::to_string(heights.size()));
    const int rows = static_cast<int>(cells.size());
    // The first cells row sets the width that every other row, in both grids, must match. It is at
    // least 1, since blank lines never become rows.
    const int columns = static_cast<int>(cells.front().text.size());
    // Checked before the multiplication and the allocation below, which rely on small sides.
    if (rows > kLevelMaxSide || columns > kLevelMaxSide)
        return Fail(error, cells.front().number, 1,
                    "the grid is larger than " + std::to_string(kLevelMaxSide) + " cells a side");

    LevelGrid parsed;
    parsed.rows = rows;
    parsed.columns = columns;
    parsed.cells.resize(static_cast<size_t>(rows * columns));
    int starts = 0;
    int goals = 0;
    for (int r = 0; r < rows; ++r)
    {
        const Line& cellLine = cells[static_cast<size_t>(r)];
        const Line& heightLine = heights[static_cast<size_t>(r)];
        if (static_cast<int>(cellLine.text.size()) != columns)
            return Fail(error, cellLine.number, 1,
                        "the row has " + std::to_string(cellLine.text.size()) + " cells, the first row " +
                            std::to_string(columns));
        if (static_cast<int>(heightLine.text.size()) != columns)
            return Fail(error, heightLine.number, 1,
                        "the row has " + std::to_string(heightLine.text.size()) + " heights, the cells " +
                            std::to_string(columns));
        for (int c = 0; c < columns; ++c)
        {
            // Cells are stored row by row from the first line down: with 10 columns, row 2, column
            // 3 is index 23.
            LevelGridCell& cell = parsed.cells[static_cast<size_t>(r * columns + c)];
            const char symbol = cellLine.text[static_cast<size_t>(c)];
            if (!ReadCell(symbol, cell))
                return Fail(error, cellLine.number, c + 1, "unknown cell " + Printable(symbol));
            const char h = heightLine.text[static_cast<size_t>(c)];
            // Both grids must mark the same cells as having no floor, so a '-' in just one of them
            // is an error, whichever it is.
            if (h == '-')
            {
                if (cell.kind != LevelCell::kVoid)
                    return Fail(error, heightLine.number, c + 1,
                                "a cell without floor must be '-' in the cells grid");
            }
            else if (h >= '0' && h <= '9')
            {
                if (cell.kind == LevelCell::kVoid)
                    return Fail(error, heightLine.number, c + 1, "a '-' cell needs '-' as its height");
                cell.height = h - '0';
            }
            else
                return Fail(error, heightLine.number, c + 1, "unknown height " + Printable(h));
            // The comparison adds 1 or 0; the totals are checked once the whole grid is read.
            starts += cell.kind == LevelCell::kStart;
            goals += cell.kind == LevelCell::kGoal;
        }
    }
    if (starts != 1)
        return Fail(error, cells.front().number, 1,
                    "the level needs one start 'S', it has " + std::to_string(starts));
    if (goals != 1)
        return Fail(error, cells.front().number, 1,
                    "the level needs one goal 'G', it has " + std::to_string(goals));

    for (const Line& line : everyTime)
    {
        // Skips the 6 characters of "every " and any further spaces, so "every   3" gives "3".
        const std::string number = Trimmed(Trimmed(line.text).substr(6));
        if (number.size() != 1 || number[0] < '1' || number[0] > '9')
            return Fail(error, line.number, 7, "\"every\" takes one checkpoint number, 1 to 9");
        bool found = false;
        // No stop at the first match: several cells may carry the same number, and all of them are
        // marked.
        for (LevelGridCell& cell : parsed.cells)
            if (cell.kind == LevelCell::kCheckpoint && cell.checkpointNumber == number[0] - '0')
            {
                cell.playEveryTime = true;
                found = true;
            }
        if (!found)
            return Fail(error, line.number, 7, "no checkpoint " + number + " in the grid");
    }
    grid = std::move(parsed);
    return true;
}

// Takes one level a line and keeps the order of the lines; a '#' starts a comment anywhere in a
// line.
bool ParseLevelOrder(const std::string& text, std::vector<LevelOrderEntry>& order, std::string* error)
{
    std::vector<LevelOrderEntry> parsed;
    std::set<int> scenes;
    for (const Line& line : SplitLines(text))
    {
        // Without a '#', find gives npos and substr keeps the whole line.
        const std::string content = Trimmed(line.text.substr(0, line.text.find('#')));
        if (content.empty())
            continue;
        const char* begin = content.c_str();
        char* end = nullptr;
        const long scene = std::strtol(begin, &end, 10);
        // A space or tab must follow the number, so "12" alone and "12x 30" both fail here.
        if (end == begin || (*end != ' ' && *end != '\t'))
            return Fail(error, line.number, 1, "expected \"<scene number> <par seconds>\"");
        // Also catches numbers too big for long, which strtol returns as its largest or smallest
        // value.
        if (scene < 1 || scene > 9999)
            return Fail(error, line.number, 1, "the scene number must be 1 to 9999");
        const char* parBegin = end;
        while (*parBegin == ' ' || *parBegin == '\t')
            ++parBegin;
        // For "12 30" the par time begins at offset 3, which is column 4.
        const int parColumn = static_cast<int>(parBegin - begin) + 1;
        const float par = std::strtof(parBegin, &end);
        // The whole rest must be one number without a sign, so "30s" and "+30" are refused.
        if (end == parBegin || *end != '\0' || *parBegin == '+' || *parBegin == '-')
            return Fail(error, line.number, parColumn, "expected the par time in seconds");
        // strtof also accepts "inf" and "nan", which is why finiteness is tested.
        if (!std::isfinite(par) || par <= 0.0f || par > 86400.0f)
            return Fail(error, line.number, parColumn,
                        "the par time must be above 0 and at most 86400 seconds");
        // insert reports false in second when the scene is already in the set.
        if (!scenes.insert(static_cast<int>(scene)).second)
            return Fail(error, line.number, 1, "scene " + std::to_string(scene) + " is listed twice");
        parsed.push_back({static_cast<int>(scene), par});
    }
    if (parsed.empty())
        return Fail(error, 1, 1, "the level order lists no level");
    order = std::move(parsed);
    return true;
}

// Maps each level number to its path, in rising order. Subfolders are not searched.
std::map<int, std::string> FindLevelFiles(const std::string& folder)
{
    std::map<int, std::string> files;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields no entries instead of an
    // exception, and the map stays empty.
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, error))
    {
        const std::string name = entry.path().filename().string();
        // Accepts 1 to 9999 without leading zeros, the same range as the level order: "7.level"
        // counts, "07.level" and "12345.level" do not. Four digits at most also keep stoi from
        // overflowing.
        static const std::regex kLevelName("([1-9][0-9]{0,3})\\.level");
        std::smatch match;
        if (entry.is_regular_file() && std::regex_match(name, match, kLevelName))
            files[std::stoi(match[1].str())] = entry.path().string();
    }
    return files;
}
