#include "Runtime/Camera/PVSData.h"
#include "Tests/TestSupport/FuzzCorpus.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/PVSStreamWriter.h"
#include "Tools/Fuzz/PVSDataFuzzInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using pvsstream::BitWriter;
using pvsstream::Stream;
using pvsstream::TreeNode;
using pvsstream::TwoCellStream;

namespace
{
PVSData::LoadResult Load(PVSData& data, const std::vector<std::uint8_t>& bytes, std::string* error = nullptr,
                         size_t objects = 16)
{
    return data.Load(bytes.data(), bytes.size(), objects, error);
}

std::vector<std::vector<int>> DecodedMatrix(const PVSData& data)
{
    std::vector<std::vector<int>> rows(data.GetHeight(), std::vector<int>(data.GetWidth(), 0));
    for (std::uint32_t y = 0; y < data.GetHeight(); ++y)
        for (std::uint32_t x = 0; x < data.GetWidth(); ++x)
            rows[y][x] = data.GetMatrixBit(x, y) ? 1 : 0;
    return rows;
}

// A stream of the given size whose matrix is written symbol by symbol.
Stream MatrixStream(std::uint32_t width, std::uint32_t height, std::vector<int> symbols)
{
    Stream s;
    s.width = width;
    s.height = height;
    s.matrix = [symbols](BitWriter& w)
    {
        for (int t = 0; t < 3; ++t)
        {
            w.Write(1, 1);
            pvsstream::WriteByteTree(w);
        }
        for (int symbol : symbols)
            pvsstream::WriteSymbol(w, symbol);
    };
    return s;
}
} // namespace

TEST(PVSData, MatrixBlocksDecode)
{
    struct Case
    {
        const char* name;
        Stream stream;
        std::vector<std::vector<int>> expected;
    };
    const Case cases[] = {
        // 3 x 3 from a 4 x 4 root: 80 splits every quadrant; the quadrants
        // outside (x or y = 4) take no symbol. (2, 2)'s symbol sets all four
        // bits, but only (2, 2) lies inside.
        {"3x3, quadrant (2, 2) clipped",
         MatrixStream(3, 3, {2 * 1 + 2 * 3 + 2 * 9 + 2 * 27, 15, 0, 0, 0}),
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 1}}},
        // Symbol 80 reads its quadrants (x + h, y + h), (x, y + h), (x + h, y),
        // (x, y): the four symbols set (2, 2), (1, 2), (2, 1) and (1, 1),
        // where the opposite order would set the outer corners.
        {"80 reads quadrants in order",
         MatrixStream(4, 4, {80, 1, 2, 4, 8}),
         {{0, 0, 0, 0}, {0, 1, 1, 0}, {0, 1, 1, 0}, {0, 0, 0, 0}}},
        // Digit 1 fills a quadrant, digit 0 leaves it: (x, y) full, the rest
        // empty (digit 3 of the symbol is worth 27).
        {"digit 1 fills", MatrixStream(4, 4, {27}), {{1, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
        // A 1 x 1 matrix still decodes from a 2 x 2 root.
        {"1x1", MatrixStream(1, 1, {15}), {{1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PVSData data;
        std::string error;
        ASSERT_EQ(Load(data, c.stream.Build(), &error), PVSData::kPVSLoaded) << error;
        EXPECT_EQ(DecodedMatrix(data), c.expected);
    }
}

TEST(PVSData, EncodedMatricesComeBack)
{
    // Sizes around the block boundaries, with a pattern that mixes full,
    // empty and split blocks.
    for (std::uint32_t width : {1u, 2u, 3u, 5u, 8u, 9u, 17u})
        for (std::uint32_t height : {1u, 4u, 7u, 16u, 33u})
        {
            std::vector<std::vector<int>> bits(height, std::vector<int>(width));
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x)
                    bits[y][x] = (x < width / 2 && y < height / 2) || ((x * 7 + y * 3) % 5 == 0);
            Stream s;
            s.width = width;
            s.height = height;
            s.SetMatrix(bits);
            PVSData data;
            std::string error;
            ASSERT_EQ(Load(data, s.Build(), &error), PVSData::kPVSLoaded)
                << width << "x" << height << ": " << error;
            EXPECT_EQ(DecodedMatrix(data), bits) << width << "x" << height;
        }
}

TEST(PVSData, Queries)
{
    Stream s = TwoCellStream();
    // A third object whose column is absent, mapped to table entry 7.
    s.objects = 3;
    s.objectColumns = {0, 1, -1};
    s.objectMap = {0, 1, 7};
    PVSData data;
    ASSERT_EQ(Load(data, s.Build()), PVSData::kPVSLoaded);

    EXPECT_EQ(data.FindCell(Vector3f(-5.0f, 0.0f, 0.0f)), 0);
    EXPECT_EQ(data.FindCell(Vector3f(0.0f, 0.0f, 0.0f)), 0);
    EXPECT_EQ(data.FindCell(Vector3f(5.0f, 0.0f, 0.0f)), 1);
    // Outside the bounds on any axis.
    EXPECT_EQ(data.FindCell(Vector3f(5.0f, 10.5f, 0.0f)), -1);
    EXPECT_EQ(data.FindCell(Vector3f(-11.0f, 0.0f, 0.0f)), -1);

    EXPECT_TRUE(data.IsVisible(0, 0));
    EXPECT_FALSE(data.IsVisible(1, 0));
    EXPECT_TRUE(data.IsVisible(1, 1));
    for (int cell : {0, 1})
        EXPECT_FALSE(data.IsVisible(2, cell)) << "a column of -1 is never visible";
    EXPECT_FALSE(data.IsVisible(3, 0));
    EXPECT_FALSE(data.IsVisible(0, 2));
    EXPECT_FALSE(data.IsVisible(-1, 0));

    auto visible = [&](int cell)
    {
        std::vector<int> out(static_cast<size_t>(data.CountVisibleObjects(cell)));
        data.GetVisibleObjects(cell, out.data());
        return out;
    };
    EXPECT_EQ(visible(0), std::vector<int>({0}));
    EXPECT_EQ(visible(1), std::vector<int>({1}));
    EXPECT_EQ(visible(-1), std::vector<int>({0, 1, 7})) << "a cell out of range lists every entry";
    EXPECT_EQ(visible(2), std::vector<int>({0, 1, 7}));

    struct BoxCase
    {
        int cell;
        Vector3f min, max;
        bool visible;
    };
    const BoxCase boxes[] = {
        {0, {-6, -1, -1}, {-4, 1, 1}, true}, // left half: slot 0, seen from cell 0
        {0, {4, -1, -1}, {6, 1, 1}, false},  // right half: slot 1, hidden from cell 0
        {1, {4, -1, -1}, {6, 1, 1}, true},   // ... and seen from cell 1
        {0, {-1, -1, -1}, {1, 1, 1}, true},  // across the split: either side counts
        {0, {4, -1, -1}, {12, 1, 1}, true},  // not inside the bounds: may be visible
        {-1, {4, -1, -1}, {6, 1, 1}, true},  // no cell
        {5, {4, -1, -1}, {6, 1, 1}, true},   // cell out of range
    };
    for (const BoxCase& b : boxes)
        EXPECT_EQ(data.IsBoxVisible(b.cell, b.min, b.max), b.visible)
            << "cell " << b.cell << " box x " << b.min.x << ".." << b.max.x;
}

TEST(PVSData, WithoutTreesEveryAnswerIsPermissive)
{
    Stream s = TwoCellStream();
    s.cellTree.clear();
    s.boxTree.clear();
    PVSData data;
    ASSERT_EQ(Load(data, s.Build()), PVSData::kPVSLoaded);
    EXPECT_EQ(data.FindCell(Vector3f(-5.0f, 0.0f, 0.0f)), -1);
    EXPECT_TRUE(data.IsBoxVisible(0, Vector3f(4, -1, -1), Vector3f(6, 1, 1)));
}

TEST(PVSData, AnotherVersionIsRefusedSilently)
{
    Stream s = TwoCellStream();
    s.version = 4;
    LogEntryCapture log;
    PVSData data;
    std::string error = "untouched";
    EXPECT_EQ(Load(data, s.Build(), &error), PVSData::kPVSWrongVersion);
    EXPECT_FALSE(data.IsLoaded());
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(PVSData::ComputeSize(s.Build().data(), s.Build().size()), PVSData::kFixedSize);
    EXPECT_TRUE(log.Entries().empty());
}

TEST(PVSData, ComputeSizeCoversEveryTable)
{
    const Stream s = TwoCellStream();
    const std::vector<std::uint8_t> bytes = s.Build();
    // Rows and columns (2 + 2), the two trees (3 + 3 nodes of three words),
    // the map (2) and one word of matrix bits.
    EXPECT_EQ(PVSData::ComputeSize(bytes.data(), bytes.size()),
              PVSData::kFixedSize + (2 + 2 + 9 + 9 + 2 + 1) * 4u);
}

TEST(PVSData, CorruptStreamsAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(Stream&)> damage;
        const char* message;
    };
    const Case cases[] = {
        {"counts beyond the data", [](Stream& s) { s.cellNodeCountOverride = 100000; }, "need more data"},
        {"map count beyond the data", [](Stream& s) { s.mapCountOverride = 0x7FFFFFFF; }, "need more data"},
        {"matrix too large",
         [](Stream& s)
         {
             s.countWidth = 31;
             s.width = 1u << 20;
             s.height = 1u << 20;
         },
         "too large"},
        {"row outside the matrix",
         [](Stream& s) {
             s.cellRows = {0, 2};
         },
         "row of cell 1"},
        {"column outside the matrix",
         [](Stream& s) {
             s.objectColumns = {5, 1};
         },
         "column of object 0"},
        {"map entry outside the object table",
         [](Stream& s) {
             s.objectMap = {0, 16};
         },
         "object map entry 1"},
        {"map entries wider than 32 bits", [](Stream& s) { s.mapWidth = 40; }, "bits wide"},
        {"prefix tree over 512 nodes",
         [](Stream& s)
         {
             s.matrix = [](BitWriter& w)
             {
                 w.Write(1, 1);
                 pvsstream::WriteChainTree(w, 256);
             };
         },
         "more than 512 nodes"},
        {"missing prefix tree",
         [](Stream& s)
         {
             s.matrix = [](BitWriter& w)
             {
                 w.Write(0, 1);
                 w.Write(0, 1);
                 w.Write(0, 1);
             };
         },
         "prefix tree"},
        {"cell tree child out of range", [](Stream& s) { s.cellTree[0].second = 3; }, "the cell tree node 0"},
        {"cell tree loop", [](Stream& s) { s.cellTree[2] = TreeNode::Inner(0, 0.0f, 0, 2); },
         "the cell tree node 2 has the child 2"},
        {"box tree child pointing back", [](Stream& s) { s.boxTree[2] = TreeNode::Inner(1, 0.0f, 1, 0); },
         "the box tree node 2 has the child 1"},
        {"two parents", [](Stream& s) { s.boxTree[0].second = 1; }, "the box tree node 0"},
        {"cell leaf outside the cells", [](Stream& s) { s.cellTree[2].value = 2; }, "cell tree leaf 2"},
        {"box leaf outside the objects", [](Stream& s) { s.boxTree[1].value = 9; }, "box tree leaf 1"},
        {"split axis 3", [](Stream& s) { s.cellTree[0].axis = 3; }, "axis 3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stream s = TwoCellStream();
        c.damage(s);
        PVSData data;
        std::string error;
        EXPECT_EQ(Load(data, s.Build(), &error), PVSData::kPVSCorrupt);
        EXPECT_FALSE(data.IsLoaded());
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(PVSData, EveryTruncationIsRefused)
{
    const std::vector<std::uint8_t> bytes = TwoCellStream().Build();
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        PVSData data;
        std::string error;
        EXPECT_EQ(Load(data, part, &error), PVSData::kPVSCorrupt) << "cut at " << cut;
        EXPECT_FALSE(error.empty()) << "cut at " << cut;
    }
}

TEST(PVSData, DeepTreesAreRefusedAndLegalOnesWalk)
{
    // A chain of inner nodes: each goes left to a leaf and right to the next.
    auto chain = [](int innerCount)
    {
        std::vector<TreeNode> nodes;
        for (int i = 0; i < innerCount; ++i)
        {
            const std::uint32_t at = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(TreeNode::Inner(0, -static_cast<float>(i), at + 1, at + 2));
            nodes.push_back(TreeNode::Leaf(0));
        }
        nodes.push_back(TreeNode::Leaf(1));
        return nodes;
    };
    Stream s = TwoCellStream();
    s.cellTree = chain(PVSData::kMaxTreeDepth - 1);
    PVSData data;
    std::string error;
    ASSERT_EQ(Load(data, s.Build(), &error), PVSData::kPVSLoaded) << error;
    // x + split <= 0 goes left: at x = 5 the walk passes five splits (0..-4
    // keep it right) and leaves at the sixth.
    EXPECT_EQ(data.FindCell(Vector3f(5.0f, 0.0f, 0.0f)), 0);

    s.cellTree = chain(PVSData::kMaxTreeDepth);
    EXPECT_EQ(Load(data, s.Build(), &error), PVSData::kPVSCorrupt);
    EXPECT_NE(error.find("deeper"), std::string::npos) << error;
}

TEST(PVSData, FuzzCorpusRuns)
{
    RunFuzzCorpus("PVSDataFuzzer",
                  [](const std::uint8_t* bytes, size_t size) { RunPVSDataFuzzInput(bytes, size); });
}
