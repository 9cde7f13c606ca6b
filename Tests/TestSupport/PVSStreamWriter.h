#pragma once
// Builds occlusion data streams for tests and fuzz seeds, from the format
// described in Runtime/Camera/PVSData.h: a bit writer, prefix-code trees and
// a block encoder for the visibility matrix.
//
//   pvsstream::Stream s;
//   s.width = 2; s.height = 2; ...
//   s.SetMatrix({{1, 0}, {0, 1}});     // rows of cells, columns of objects
//   std::vector<std::uint8_t> bytes = s.Build();

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace pvsstream
{
using Bytes = std::vector<std::uint8_t>;

// Fields of up to 32 bits, lowest bit first, bytes filled from bit 0.
class BitWriter
{
public:
    void Write(std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_Bits)
        {
            if ((m_Bits & 7) == 0)
                m_Bytes.push_back(0);
            if (i < 32 && ((value >> i) & 1u) != 0)
                m_Bytes.back() |= static_cast<std::uint8_t>(1u << (m_Bits & 7));
        }
    }
    void WriteFloat(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        Write(bits, 32);
    }
    const Bytes& GetBytes() const { return m_Bytes; }
    size_t GetBitCount() const { return m_Bits; }

private:
    Bytes m_Bytes;
    size_t m_Bits = 0;
};

// A complete prefix tree of 256 leaves (511 nodes): symbol s is read as its
// 8 bits, highest first, bit 1 choosing the first child.
inline void WriteByteTree(BitWriter& w, int depth = 0, int prefix = 0)
{
    if (depth == 8)
    {
        w.Write(0, 1);
        w.Write(static_cast<std::uint32_t>(prefix), 8);
        return;
    }
    w.Write(1, 1);
    WriteByteTree(w, depth + 1, prefix * 2 + 1);
    WriteByteTree(w, depth + 1, prefix * 2);
}

inline void WriteSymbol(BitWriter& w, int symbol)
{
    for (int bit = 7; bit >= 0; --bit)
        w.Write((static_cast<std::uint32_t>(symbol) >> bit) & 1u, 1);
}

// A tree of innerCount inner nodes, each with a leaf (symbol 0) as its first
// child and the next inner node (or a last leaf) as its second: 2n + 1 nodes.
inline void WriteChainTree(BitWriter& w, int innerCount)
{
    for (int i = 0; i < innerCount; ++i)
    {
        w.Write(1, 1);
        w.Write(0, 1);
        w.Write(0, 8);
    }
    w.Write(0, 1);
    w.Write(0, 8);
}

struct TreeNode
{
    bool leaf = true;
    std::uint32_t value = 0; // leaf
    std::uint32_t first = 0, second = 0, axis = 0;
    float split = 0.0f;

    static TreeNode Leaf(std::uint32_t v)
    {
        TreeNode n;
        n.value = v;
        return n;
    }
    // Goes to first when position[axis] + split <= 0.
    static TreeNode Inner(std::uint32_t axis, float split, std::uint32_t first, std::uint32_t second)
    {
        TreeNode n;
        n.leaf = false;
        n.axis = axis;
        n.split = split;
        n.first = first;
        n.second = second;
        return n;
    }
};

struct Stream
{
    std::uint32_t version = 5;
    int countWidth = 16;
    std::uint32_t width = 0, height = 0, objects = 0, cells = 0;
    int rowWidth = 8, columnWidth = 8, mapWidth = 8;
    std::vector<int> cellRows;      // -1: absent
    std::vector<int> objectColumns; // -1: absent
    std::vector<std::uint32_t> objectMap;
    // Writes field 15 when width x height > 0 (SetMatrix fills it).
    std::function<void(BitWriter&)> matrix;
    float boundsMin[3] = {-10.0f, -10.0f, -10.0f};
    float boundsMax[3] = {10.0f, 10.0f, 10.0f};
    std::vector<TreeNode> cellTree, boxTree;
    // Counts written in the header when set (for damaged streams).
    std::int64_t mapCountOverride = -1, cellNodeCountOverride = -1, boxNodeCountOverride = -1;

    // Encodes bits[row][column] with three byte trees and the block scheme,
    // for the width and height set now.
    void SetMatrix(std::vector<std::vector<int>> bits)
    {
        matrix = [bits, w = width, h = height](BitWriter& out)
        {
            for (int t = 0; t < 3; ++t)
            {
                out.Write(1, 1);
                WriteByteTree(out);
            }
            std::uint32_t size = 2;
            while (size < w || size < h)
                size *= 2;
            EncodeBlock(out, bits, w, h, 0, 0, size);
        };
    }

    Bytes Build() const
    {
        BitWriter w;
        w.Write(0x12345678u, 32);
        w.Write(version, 16);
        w.Write(static_cast<std::uint32_t>(countWidth), 5);
        w.Write(width, countWidth);
        w.Write(height, countWidth);
        w.Write(objects, countWidth);
        w.Write(cells, countWidth);
        w.Write(mapCountOverride >= 0 ? static_cast<std::uint32_t>(mapCountOverride)
                                      : static_cast<std::uint32_t>(objectMap.size()),
                32);
        w.Write(cellNodeCountOverride >= 0 ? static_cast<std::uint32_t>(cellNodeCountOverride)
                                           : static_cast<std::uint32_t>(cellTree.size()),
                32);
        w.Write(0, 32);
        w.Write(boxNodeCountOverride >= 0 ? static_cast<std::uint32_t>(boxNodeCountOverride)
                                          : static_cast<std::uint32_t>(boxTree.size()),
                32);
        WriteIndices(w, rowWidth, cellRows);
        WriteIndices(w, columnWidth, objectColumns);
        w.Write(static_cast<std::uint32_t>(mapWidth), 6);
        for (std::uint32_t entry : objectMap)
            w.Write(entry, mapWidth);
        if (std::uint64_t(width) * height > 0 && matrix)
            matrix(w);
        for (float v : boundsMin)
            w.WriteFloat(v);
        for (float v : boundsMax)
            w.WriteFloat(v);
        WriteTree(w, cellTree);
        WriteTree(w, boxTree);
        return w.GetBytes();
    }

private:
    static void WriteIndices(BitWriter& w, int bits, const std::vector<int>& indices)
    {
        w.Write(static_cast<std::uint32_t>(bits), 5);
        for (int index : indices)
        {
            w.Write(index >= 0 ? 1 : 0, 1);
            if (index >= 0)
                w.Write(static_cast<std::uint32_t>(index), bits);
        }
    }

    static void WriteTree(BitWriter& w, const std::vector<TreeNode>& nodes)
    {
        for (const TreeNode& n : nodes)
        {
            w.Write(n.leaf ? 1 : 0, 1);
            if (n.leaf)
            {
                w.Write(n.value, 32);
                continue;
            }
            w.Write(n.first, 32);
            w.Write(n.second, 32);
            w.Write(n.axis, 2);
            w.WriteFloat(n.split);
        }
    }

    static int Cell(const std::vector<std::vector<int>>& bits, std::uint32_t x, std::uint32_t y)
    {
        return y < bits.size() && x < bits[y].size() ? bits[y][x] : 0;
    }

    // 0 empty, 1 every inside cell set, 2 mixed.
    static int Classify(const std::vector<std::vector<int>>& bits, std::uint32_t width, std::uint32_t height,
                        std::uint32_t x, std::uint32_t y, std::uint32_t size)
    {
        bool any = false, all = true;
        for (std::uint32_t row = y; row < y + size && row < height; ++row)
            for (std::uint32_t column = x; column < x + size && column < width; ++column)
            {
                const bool set = Cell(bits, column, row) != 0;
                any = any || set;
                all = all && set;
            }
        return !any ? 0 : all ? 1 : 2;
    }

    static void EncodeBlock(BitWriter& w, const std::vector<std::vector<int>>& bits, std::uint32_t width,
                            std::uint32_t height, std::uint32_t x, std::uint32_t y, std::uint32_t size)
    {
        if (x >= width || y >= height)
            return;
        if (size == 2)
        {
            const int symbol = Cell(bits, x, y) | Cell(bits, x + 1, y) << 1 | Cell(bits, x, y + 1) << 2 |
                               Cell(bits, x + 1, y + 1) << 3;
            WriteSymbol(w, symbol);
            return;
        }
        const std::uint32_t h = size / 2;
        const std::uint32_t quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
        int symbol = 0, scale = 1;
        int digits[4];
        for (int q = 0; q < 4; ++q)
        {
            const bool outside = quadrants[q][0] >= width || quadrants[q][1] >= height;
            digits[q] = outside ? 0 : Classify(bits, width, height, quadrants[q][0], quadrants[q][1], h);
            symbol += digits[q] * scale;
            scale *= 3;
        }
        WriteSymbol(w, symbol);
        for (int q = 0; q < 4; ++q)
            if (digits[q] == 2)
                EncodeBlock(w, bits, width, height, quadrants[q][0], quadrants[q][1], h);
    }
};

// Two cells split at x = 0 (cell 0 for x <= 0) and two object slots mapped to
// table entries 0 and 1: cell 0 sees slot 0, cell 1 sees slot 1. The box tree
// splits at x = 0 too: its left leaf is slot 0, its right one slot 1.
inline Stream TwoCellStream()
{
    Stream s;
    s.width = 2;
    s.height = 2;
    s.objects = 2;
    s.cells = 2;
    s.cellRows = {0, 1};
    s.objectColumns = {0, 1};
    s.objectMap = {0, 1};
    s.SetMatrix({{1, 0}, {0, 1}});
    s.cellTree = {TreeNode::Inner(0, 0.0f, 1, 2), TreeNode::Leaf(0), TreeNode::Leaf(1)};
    s.boxTree = {TreeNode::Inner(0, 0.0f, 1, 2), TreeNode::Leaf(0), TreeNode::Leaf(1)};
    return s;
}
} // namespace pvsstream
