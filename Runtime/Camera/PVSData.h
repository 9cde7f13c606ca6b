#pragma once
// A level's precomputed visibility: a k-d tree splits the level into cells,
// and a bit matrix says which objects can be seen from which cell. PVSData
// decodes the scene's stored occlusion bytes once, into one block, and then
// answers the culler's questions without allocating.
//
// The stream is read by one bit reader (bits of each byte from the lowest
// up; an n-bit field takes its first bit as its lowest bit):
//   32 bits not interpreted; 16 bits version (5); 5 bits w; W, H, O, C in w
//   bits each (matrix width and height, object slots, cells); N (object map
//   entries), K (cell tree nodes), 32 bits unused, B (box tree nodes) in 32
//   bits each; the cell rows (5-bit width v, then per cell 1 present bit and
//   v bits of row); the object columns (same form); the object map (6-bit
//   width m, then N entries of m bits); the matrix when W x H > 0; the bounds
//   (6 floats as 32-bit patterns: minimum, then maximum); K cell tree nodes;
//   B box tree nodes when B > 0. A tree node is a 1-bit leaf flag, then a
//   32-bit value (leaf) or 32 bits first child (low 30 kept), 32 bits second
//   child, 2 bits axis and 32 bits split (inner node).
//
// The matrix: three prefix-code trees (for 2 x 2 blocks, 4 x 4 blocks and
// larger ones), each after a present bit, written depth first (1: inner,
// first subtree, second subtree; 0: leaf and an 8-bit symbol); then the
// block (0, 0, S), S the smallest power of two not below W and H (at least
// 2). A block outside W x H takes no bits; otherwise one symbol: for size 2
// its bits 1, 2, 4, 8 set (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1);
// larger blocks hold four base-3 digits, least significant first, for the
// quadrants (x + h, y + h), (x, y + h), (x + h, y), (x, y): 0 empty, 1 full,
// 2 decoded as a block of half the size at once.
//
// Stored data is outside input. Every field is checked against the bits
// left, the block is sized only from counts the stream can hold, prefix
// trees are limited to 512 nodes, and every tree child, leaf value, row,
// column and object map entry is checked against its table, so no query
// leaves the tables or walks without end. A version other than 5 is refused
// without a message; corrupt data is refused with one.

#include "Runtime/Math/AABB.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class PVSData
{
public:
    enum LoadResult
    {
        kPVSLoaded = 0,
        kPVSWrongVersion = 1,
        kPVSCorrupt = 2,
    };

    // Tree node: word 0 holds 3 (leaf) or the split axis in its top two bits
    // and the first child below; word 1 is the second child or the leaf's
    // value; a child index of 0 means no child.
    struct Node
    {
        std::uint32_t word0;
        std::uint32_t word1;
        float split;

        bool IsLeaf() const { return (word0 >> 30) == kLeafTag; }
        int Axis() const { return static_cast<int>(word0 >> 30); }
        std::uint32_t FirstChild() const { return word0 & kChildMask; }
        std::uint32_t SecondChild() const { return word1; }
        std::uint32_t LeafValue() const { return word1; }
    };

    // The stream header's counts: matrix width (columns) and height (rows),
    // object slots, cells, object map entries, cell and box tree nodes.
    struct Counts
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t objects = 0;
        std::uint32_t cells = 0;
        std::uint32_t mapEntries = 0;
        std::uint32_t cellNodes = 0;
        std::uint32_t boxNodes = 0;
    };

    static constexpr int kVersion = 5;
    static constexpr std::uint32_t kLeafTag = 3;
    static constexpr std::uint32_t kChildMask = 0x3FFFFFFFu;
    static constexpr int kMaxPrefixTreeNodes = 512;
    // Deeper cell or box trees are refused; queries walk them with a stack
    // of this size.
    static constexpr int kMaxTreeDepth = 256;
    // Larger matrices are refused (a few symbols can describe any size).
    static constexpr std::uint64_t kMaxMatrixBits = std::uint64_t(1) << 24;

    PVSData() = default;
    PVSData(const PVSData&) = delete;
    PVSData& operator=(const PVSData&) = delete;

    // The fixed part of the decoded data: the bounds and eight counts.
    static constexpr size_t kFixedSize = 6 * sizeof(float) + 8 * sizeof(std::uint32_t);
    // The bytes the stream decodes into, from its header: the fixed part and
    // the tables (only the fixed part when the header is refused).
    static size_t ComputeSize(const std::uint8_t* data, size_t size);

    // Decodes the stream; object map entries must be below objectTableSize
    // (the length of the scene's object table). On failure the data stays
    // empty and, for corrupt data, error says why.
    LoadResult Load(const std::uint8_t* data, size_t size, size_t objectTableSize,
                    std::string* error = nullptr);
    bool IsLoaded() const { return m_Block != nullptr; }

    // The cell of the position, or -1 (outside the bounds, no cell tree).
    int FindCell(const Vector3f& position) const;
    // False for slots or cells out of range and for a column or row of -1.
    bool IsVisible(int objectSlot, int cell) const;
    // The object map entries of the objects visible from the cell, in order
    // (every entry for a cell out of range).
    int CountVisibleObjects(int cell) const;
    void GetVisibleObjects(int cell, int* output) const;
    template <class F> void ForEachVisibleObject(int cell, F&& f) const
    {
        if (cell < 0 || static_cast<std::uint32_t>(cell) >= m_Counts.cells)
        {
            for (std::uint32_t i = 0; i < m_Counts.mapEntries; ++i)
                f(m_ObjectMap[i]);
            return;
        }
        // IsVisible (i, cell) for every entry, with the cell's row looked up
        // once: entries past the object slots are never visible.
        const std::int32_t row = m_CellRows[cell];
        if (row < 0)
            return;
        const std::uint64_t rowStart = std::uint64_t(row) * m_Counts.width;
        const std::uint32_t count =
            m_Counts.mapEntries < m_Counts.objects ? m_Counts.mapEntries : m_Counts.objects;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const std::int32_t column = m_ObjectColumns[i];
            if (column < 0)
                continue;
            const std::uint64_t bit = rowStart + static_cast<std::uint32_t>(column);
            if ((m_Matrix[bit >> 3] >> (bit & 7)) & 1u)
                f(m_ObjectMap[i]);
        }
    }
    // Whether a box (world minimum and maximum) may be seen from the cell;
    // true whenever the data cannot tell.
    bool IsBoxVisible(int cell, const Vector3f& min, const Vector3f& max) const;

    const Counts& GetCounts() const { return m_Counts; }
    std::uint32_t GetWidth() const { return m_Counts.width; }
    std::uint32_t GetHeight() const { return m_Counts.height; }
    std::uint32_t GetObjectSlotCount() const { return m_Counts.objects; }
    std::uint32_t GetCellCount() const { return m_Counts.cells; }
    const MinMaxAABB& GetBounds() const { return m_Bounds; }
    // The matrix bit of (column, row).
    bool GetMatrixBit(std::uint32_t column, std::uint32_t row) const;

private:
    void Clear();

    std::unique_ptr<std::uint32_t[]> m_Block;
    std::int32_t* m_CellRows = nullptr;
    std::int32_t* m_ObjectColumns = nullptr;
    Node* m_CellTree = nullptr;
    Node* m_BoxTree = nullptr;
    std::int32_t* m_ObjectMap = nullptr;
    std::uint8_t* m_Matrix = nullptr;
    MinMaxAABB m_Bounds;
    Counts m_Counts;
};
