/*
 * Unpacks a bit-packed visibility stream into a single block of memory and answers visibility
 * queries from it. The block holds the matrix row of each cell, the matrix column of each object,
 * two split-plane trees, an object map and the bit matrix. Load reads the fields strictly in
 * stream order, checks indices and tree links as it goes, and publishes the counts last, so a
 * failed load leaves an empty object. The queries lean on those checks: FindCell turns a point
 * into a cell, IsVisible combines a cell and an object into one matrix bit, and IsBoxVisible walks
 * the box tree for moving boxes.
 */
#include "Runtime/Camera/PVSData.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
// Reads fields of up to 32 bits, lowest bit first. Reading past the end sets
// a sticky error and yields 0 from then on.
class BitReader
{
public:
    // Borrows the data, which must outlive the reader. The size is widened before the
    // multiplication so the bit count cannot wrap at 32 bits.
    BitReader(const std::uint8_t* data, size_t size) : m_Data(data), m_SizeBits(std::uint64_t(size) * 8) {}

    // Takes at most 32 bits. From the byte 0xB4, binary 10110100, Read(3) gives 100 or 4, and the
    // following Read(5) gives 10110 or 22.
    std::uint32_t Read(int bits)
    {
        // A width of 0 is legal in the stream: the field takes no bits and its value is 0.
        if (bits <= 0)
            return 0;
        if (m_Error || std::uint64_t(bits) > BitsLeft())
        {
            // A field that does not fit is not read in part. Moving to the end makes BitsLeft
            // report 0 as well.
            m_Error = true;
            m_Position = m_SizeBits;
            return 0;
        }
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_Position)
        {
            // The upper part of the position picks the byte, the low three bits the bit inside it.
            const std::uint32_t bit = (m_Data[m_Position >> 3] >> (m_Position & 7)) & 1u;
            value |= bit << i;
        }
        return value;
    }
    float ReadFloat()
    {
        const std::uint32_t bits = Read(32);
        float value;
        // Copies the bit pattern instead of converting the number or casting the pointer, which
        // would break the aliasing rules.
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    std::uint64_t BitsLeft() const { return m_SizeBits - m_Position; }
    bool HasError() const { return m_Error; }
    // Lets a caller that finds a bad value stop the loops that test HasError, just as running out
    // of data does.
    void SetError() { m_Error = true; }

private:
    const std::uint8_t* m_Data;
    std::uint64_t m_SizeBits;
    std::uint64_t m_Position = 0;
    bool m_Error = false;
};

// Bits a tree node takes at the least (a leaf: flag and value).
constexpr std::uint64_t kMinNodeBits = 33;

// Derives from Counts so that Load can assign the header to its counts member directly.
struct StreamHeader : PVSData::Counts
{
    std::uint32_t version = 0;
};

// Reads fields 1 to 11. The result says whether the data can be decoded;
// error is set for corrupt data (not for another version).
PVSData::LoadResult ReadHeader(BitReader& reader, StreamHeader& h, std::string& error)
{
    // This field is read to move past it; its value is not used.
    reader.Read(32);
    h.version = reader.Read(16);
    if (reader.HasError())
    {
        error = "the data ends inside its header";
        return PVSData::kPVSCorrupt;
    }
    // Tested before further fields are read, since another version may lay them out differently.
    // The error text stays empty here.
    if (h.version != PVSData::kVersion)
        return PVSData::kPVSWrongVersion;
    // One 5-bit width, 0 to 31, is shared by the next four fields.
    const int w = static_cast<int>(reader.Read(5));
    h.width = reader.Read(w);
    h.height = reader.Read(w);
    h.objects = reader.Read(w);
    h.cells = reader.Read(w);
    h.mapEntries = reader.Read(32);
    h.cellNodes = reader.Read(32);
    reader.Read(32);
    h.boxNodes = reader.Read(32);
    // One test covers all the reads above, because an error in the reader is sticky.
    if (reader.HasError())
    {
        error = "the data ends inside its header";
        return PVSData::kPVSCorrupt;
    }
    // Every cell row, object column and map entry takes at least one bit
    // (a zero-width map entry is counted as one), every tree node 33.
    const std::uint64_t least = 5 + std::uint64_t(h.cells) + 5 + std::uint64_t(h.objects) + 6 +
                                std::uint64_t(h.mapEntries) + 6 * 32 +
                                kMinNodeBits * (std::uint64_t(h.cellNodes) + h.boxNodes);
    // Checked before memory is allocated, so a short file cannot ask for a huge block. With 10
    // cells, 20 objects, no map entries and one node in each tree, at least 5 + 10 + 5 + 20 + 6 +
    // 192 + 66 = 304 bits must remain; the 192 are the six bounds floats.
    if (least > reader.BitsLeft())
    {
        error = Format("its counts (%u cells, %u objects, %u map entries, %u + %u tree nodes) need more data "
                       "than it holds",
                       h.cells, h.objects, h.mapEntries, h.cellNodes, h.boxNodes);
        return PVSData::kPVSCorrupt;
    }
    // The matrix needs its own limit because one symbol can fill a large area, so the length of
    // the data says little about its size. The product is taken in 64 bits.
    if (std::uint64_t(h.width) * h.height > PVSData::kMaxMatrixBits)
    {
        error = Format("its %u x %u matrix is too large", h.width, h.height);
        return PVSData::kPVSCorrupt;
    }
    return PVSData::kPVSLoaded;
}

// The block's layout, in 32-bit words.
struct BlockLayout
{
    // Offsets from the start of the block, in the order the parts lie there; words is the total
    // length.
    size_t cellRows, objectColumns, cellTree, boxTree, objectMap, matrix, words;
};

BlockLayout LayoutFor(const StreamHeader& h)
{
    constexpr size_t kNodeWords = sizeof(PVSData::Node) / sizeof(std::uint32_t);
    BlockLayout l;
    l.cellRows = 0;
    l.objectColumns = l.cellRows + h.cells;
    l.cellTree = l.objectColumns + h.objects;
    l.boxTree = l.cellTree + size_t(h.cellNodes) * kNodeWords;
    l.objectMap = l.boxTree + size_t(h.boxNodes) * kNodeWords;
    l.matrix = l.objectMap + h.mapEntries;
    // Rounds bits up to bytes and then bytes up to words: an 11 x 3 matrix has 33 bits, which take
    // 5 bytes and so 2 words.
    const std::uint64_t matrixBytes = (std::uint64_t(h.width) * h.height + 7) / 8;
    l.words = l.matrix + size_t((matrixBytes + 3) / 4);
    return l;
}

// A prefix-code tree read from the stream, in fixed storage.
struct PrefixTree
{
    // An inner node uses the child indices, a leaf just the symbol.
    struct Entry
    {
        std::uint16_t child[2];
        std::uint8_t symbol;
        bool leaf;
    };
    Entry nodes[PVSData::kMaxPrefixTreeNodes];
    int count = 0;
    bool present = false;
};

// Depth first: 1 for an inner node followed by its two subtrees, 0 for a leaf
// and its 8-bit symbol. Walked without recursion.
bool ReadPrefixTree(BitReader& reader, PrefixTree& tree, std::string& error)
{
    // The bits 1, 0, A, 0, B, with A and B being 8-bit symbols, become node 0 with the leaves 1
    // and 2 as children. Nodes are numbered in reading order, so a child has a higher index than
    // its parent.
    tree.count = 0;
    struct Pending
    {
        int node;
        int nextChild;
    };
    // A node is pushed at most once, when it is created, so a stack as large as the node table
    // cannot overflow.
    Pending stack[PVSData::kMaxPrefixTreeNodes];
    int top = 0;
    auto readNode = [&](int& index)
    {
        if (tree.count == PVSData::kMaxPrefixTreeNodes)
        {
            error = Format("a prefix tree has more than %d nodes", PVSData::kMaxPrefixTreeNodes);
            return false;
        }
        index = tree.count++;
        PrefixTree::Entry& e = tree.nodes[index];
        e.child[0] = e.child[1] = 0;
        e.symbol = 0;
        // Past the end of the data Read gives 0, which makes a leaf, so no further work is pushed.
        e.leaf = reader.Read(1) == 0;
        if (e.leaf)
            e.symbol = static_cast<std::uint8_t>(reader.Read(8));
        else
            stack[top++] = {index, 0};
        return true;
    };
    int root;
    if (!readNode(root))
        return false;
    while (top > 0 && !reader.HasError())
    {
        Pending& p = stack[top - 1];
        // Both subtrees are complete, so the node is done.
        if (p.nextChild == 2)
        {
            --top;
            continue;
        }
        const int parent = p.node;
        const int which = p.nextChild++;
        int child;
        if (!readNode(child))
            return false;
        // Links the child by index once readNode has assigned it.
        tree.nodes[parent].child[which] = static_cast<std::uint16_t>(child);
    }
    // Also reached when the data ran out and the tree is incomplete, so the caller has to test the
    // reader before using it.
    return true;
}

// Decodes the matrix as a quadtree: a block is split into quarters that are empty, full or coded
// further, down to 2 x 2 blocks whose four bits are stored directly. It only sets bits, so the
// target must start zeroed.
class MatrixDecoder
{
public:
    MatrixDecoder(BitReader& reader, std::uint8_t* bits, std::uint32_t width, std::uint32_t height,
                  const PrefixTree* trees)
        : m_Reader(reader), m_Bits(bits), m_Width(width), m_Height(height), m_Trees(trees)
    {
    }

    bool Decode(std::string& error)
    {
        // Finds the smallest power of two, at least 2, that covers both sides: a 10 x 3 matrix is
        // decoded as a 16 x 16 square.
        std::uint64_t size = 2;
        while (size < std::max(m_Width, m_Height))
            size *= 2;
        DecodeBlock(0, 0, size);
        if (m_MissingTree)
            error = "a block needs a prefix tree the data does not have";
        // False with an empty error text means that the data ended; Load tells the two cases apart
        // by that text.
        return !m_MissingTree && !m_Reader.HasError();
    }

private:
    int ReadSymbol(const PrefixTree& tree)
    {
        // Children always come after their parent, so the walk ends.
        int node = 0;
        // A set bit leads to the first child and a clear bit to the second. A tree that is a
        // single leaf gives its symbol without reading a bit.
        while (!tree.nodes[node].leaf)
            node = tree.nodes[node].child[m_Reader.Read(1) != 0 ? 0 : 1];
        return tree.nodes[node].symbol;
    }

    void Set(std::uint64_t x, std::uint64_t y)
    {
        // The decoded square can be larger than the matrix, so positions beyond its edges are
        // dropped.
        if (x >= m_Width || y >= m_Height)
            return;
        // Rows follow each other without padding. With a width of 10, column 2 of row 1 is bit 12,
        // which is bit 4 of byte 1.
        const std::uint64_t bit = x + y * m_Width;
        m_Bits[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7));
    }

    void Fill(std::uint64_t x, std::uint64_t y, std::uint64_t size)
    {
        // Clipping the ends here keeps a large filled block from looping over positions outside
        // the matrix.
        const std::uint64_t xEnd = std::min<std::uint64_t>(x + size, m_Width);
        const std::uint64_t yEnd = std::min<std::uint64_t>(y + size, m_Height);
        for (std::uint64_t row = y; row < yEnd; ++row)
            for (std::uint64_t column = x; column < xEnd; ++column)
                Set(column, row);
    }

    void DecodeBlock(std::uint64_t x, std::uint64_t y, std::uint64_t size)
    {
        // A block that starts outside the matrix returns before reading, so the stream must hold
        // no symbol for it.
        if (x >= m_Width || y >= m_Height || m_Reader.HasError() || m_MissingTree)
            return;
        // Blocks of size 2, of size 4 and of all larger sizes have a prefix tree each.
        const PrefixTree& tree = m_Trees[size == 2 ? 0 : size == 4 ? 1 : 2];
        if (!tree.present)
        {
            m_MissingTree = true;
            return;
        }
        const int symbol = ReadSymbol(tree);
        if (size == 2)
        {
            if (symbol & 1)
                Set(x, y);
            if (symbol & 2)
                Set(x + 1, y);
            if (symbol & 4)
                Set(x, y + 1);
            if (symbol & 8)
                Set(x + 1, y + 1);
            return;
        }
        const std::uint64_t h = size / 2;
        // This order is part of the format: the quarter with the higher column and row comes
        // first, the one at the block's origin last.
        const std::uint64_t quadrants[4][2] = {{x + h, y + h}, {x, y + h}, {x + h, y}, {x, y}};
        int digits = symbol;
        for (const auto& q : quadrants)
        {
            // The symbol packs four base-3 digits, lowest first: 0 empty, 1 full, 2 coded further.
            // Symbol 14 is 2 + 1 * 3 + 1 * 9, so the first quarter is decoded, the next two are
            // filled and the last stays empty.
            const int digit = digits % 3;
            digits /= 3;
            if (digit == 1)
                Fill(q[0], q[1], h);
            else if (digit == 2)
                DecodeBlock(q[0], q[1], h);
        }
    }

    BitReader& m_Reader;
    std::uint8_t* m_Bits;
    std::uint64_t m_Width;
    std::uint64_t m_Height;
    const PrefixTree* m_Trees;
    bool m_MissingTree = false;
};

// Reads count tree nodes into nodes.
void ReadTreeNodes(BitReader& reader, PVSData::Node* nodes, std::uint32_t count, std::string& error)
{
    for (std::uint32_t i = 0; i < count && !reader.HasError(); ++i)
    {
        PVSData::Node& n = nodes[i];
        // A set flag means a leaf with a 32-bit value. An inner node has two child indices, a
        // 2-bit axis and a float, 99 bits with its flag.
        if (reader.Read(1) != 0)
        {
            n.word0 = PVSData::kLeafTag << 30;
            n.word1 = reader.Read(32);
            n.split = 0.0f;
            continue;
        }
        // The mask clears the top two bits of the first child index, where the axis is stored
        // below.
        const std::uint32_t first = reader.Read(32) & PVSData::kChildMask;
        const std::uint32_t second = reader.Read(32);
        const std::uint32_t axis = reader.Read(2);
        n.split = reader.ReadFloat();
        // The axis later indexes a three-component vector, so 3 is refused.
        if (axis > 2)
        {
            error = Format("tree node %u splits on axis %u", i, axis);
            reader.SetError();
            return;
        }
        n.word0 = (axis << 30) | first;
        n.word1 = second;
    }
}

// Every child lies after its parent and inside the tree, no node has two
// parents, the depth stays within the limit, and every leaf value is below
// leafLimit (or is allLeafValue).
bool CheckTree(const PVSData::Node* nodes, std::uint32_t count, std::uint32_t leafLimit,
               std::uint32_t allowedLeafValue, const char* name, std::string& error)
{
    // One forward pass is enough: children come after their parent, so a node's depth is final by
    // the time the loop reaches it. An empty tree passes.
    std::vector<std::uint16_t> depth(count, 0);
    std::vector<bool> hasParent(count, false);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const PVSData::Node& n = nodes[i];
        if (n.IsLeaf())
        {
            // The one value allowed beyond the limit lets a leaf stand for nothing: 0xFFFFFFFF in
            // the cell tree, the object count itself in the box tree.
            if (n.LeafValue() >= leafLimit && n.LeafValue() != allowedLeafValue)
            {
                error = Format("%s tree leaf %u holds %u, outside its table of %u", name, i, n.LeafValue(),
                               leafLimit);
                return false;
            }
            continue;
        }
        for (std::uint32_t child : {n.FirstChild(), n.SecondChild()})
        {
            // Index 0 is the root, which cannot be a child, so it serves as the mark for no child.
            if (child == 0)
                continue;
            // The order test rules out cycles, and the parent test rules out subtrees that are
            // shared.
            if (child <= i || child >= count || hasParent[child])
            {
                error = Format("%s tree node %u has the child %u", name, i, child);
                return false;
            }
            hasParent[child] = true;
            depth[child] = static_cast<std::uint16_t>(depth[i] + 1);
            // IsBoxVisible uses a fixed stack sized by this limit.
            if (depth[child] >= PVSData::kMaxTreeDepth)
            {
                error = Format("%s tree is deeper than %d", name, PVSData::kMaxTreeDepth);
                return false;
            }
        }
    }
    return true;
}
} // namespace

// Reads just the header, so a result above the fixed size does not mean that the rest of the data
// will load.
size_t PVSData::ComputeSize(const std::uint8_t* data, size_t size)
{
    BitReader reader(data, size);
    StreamHeader header;
    std::string error;
    if (ReadHeader(reader, header, error) != kPVSLoaded)
        return kFixedSize;
    return kFixedSize + LayoutFor(header).words * sizeof(std::uint32_t);
}

// The table pointers point into the block and are cleared with it. Zero counts make the queries
// take their early exits and so never touch those pointers.
void PVSData::Clear()
{
    m_Block.reset();
    m_CellRows = m_ObjectColumns = m_ObjectMap = nullptr;
    m_CellTree = m_BoxTree = nullptr;
    m_Matrix = nullptr;
    m_Bounds = MinMaxAABB();
    m_Counts = Counts();
}

PVSData::LoadResult PVSData::Load(const std::uint8_t* data, size_t size, size_t objectTableSize,
                                  std::string* errorOut)
{
    Clear();
    std::string error;
    // Empties the object and reports the text. An error that was flagged without one can only be
    // data that ran out, which the default text covers.
    auto fail = [&](LoadResult result)
    {
        Clear();
        if (errorOut != nullptr)
            *errorOut = error.empty() ? std::string("the data ends before all its fields") : error;
        return result;
    };

    BitReader reader(data, size);
    StreamHeader h;
    const LoadResult headerResult = ReadHeader(reader, h, error);
    // Another version is not treated as corruption: the caller gets the result code and an empty
    // text, and the object stays cleared.
    if (headerResult == kPVSWrongVersion)
    {
        if (errorOut != nullptr)
            errorOut->clear();
        return headerResult;
    }
    if (headerResult != kPVSLoaded)
        return fail(headerResult);

    const BlockLayout layout = LayoutFor(h);
    // The trailing parentheses zero the memory, which the matrix decoder depends on. A failed
    // allocation gives null here instead of an exception.
    m_Block.reset(new (std::nothrow) std::uint32_t[std::max<size_t>(layout.words, 1)]());
    if (m_Block == nullptr)
    {
        error = "no memory for it";
        return fail(kPVSCorrupt);
    }
    std::uint32_t* words = m_Block.get();
    m_CellRows = reinterpret_cast<std::int32_t*>(words + layout.cellRows);
    m_ObjectColumns = reinterpret_cast<std::int32_t*>(words + layout.objectColumns);
    m_CellTree = reinterpret_cast<Node*>(words + layout.cellTree);
    m_BoxTree = reinterpret_cast<Node*>(words + layout.boxTree);
    m_ObjectMap = reinterpret_cast<std::int32_t*>(words + layout.objectMap);
    m_Matrix = reinterpret_cast<std::uint8_t*>(words + layout.matrix);

    // Cell rows and object columns: a width, then per entry a present bit
    // and the index.
    auto readIndices = [&](std::int32_t* out, std::uint32_t count, std::uint32_t limit, const char* what)
    {
        const int width = static_cast<int>(reader.Read(5));
        for (std::uint32_t i = 0; i < count && !reader.HasError(); ++i)
        {
            // An entry without its present bit becomes -1, which IsVisible reads as not visible.
            if (reader.Read(1) == 0)
            {
                out[i] = -1;
                continue;
            }
            const std::uint32_t index = reader.Read(width);
            // The limit is the matrix height for cells and its width for objects, so later lookups
            // stay inside the matrix.
            if (index >= limit)
            {
                error = Format("%s %u is %u, outside the matrix's %u", what, i, index, limit);
                reader.SetError();
                return;
            }
            out[i] = static_cast<std::int32_t>(index);
        }
    };
    readIndices(m_CellRows, h.cells, h.height, "the row of cell");
    readIndices(m_ObjectColumns, h.objects, h.width, "the column of object");

    const int mapWidth = static_cast<int>(reader.Read(6));
    // The 6-bit field can hold up to 63, but Read handles no more than 32 bits at a time.
    if (mapWidth > 32)
    {
        error = Format("its object map entries are %d bits wide", mapWidth);
        return fail(kPVSCorrupt);
    }
    for (std::uint32_t i = 0; i < h.mapEntries && !reader.HasError(); ++i)
    {
        const std::uint32_t entry = reader.Read(mapWidth);
        // Entries index the caller's object table, so its size must be the one the results will be
        // used with.
        if (entry >= objectTableSize)
        {
            error = Format("object map entry %u is %u, outside the object table of %zu", i, entry,
                           objectTableSize);
            return fail(kPVSCorrupt);
        }
        m_ObjectMap[i] = static_cast<std::int32_t>(entry);
    }

    // An empty matrix has neither prefix trees nor blocks in the stream, so the bounds follow
    // directly.
    if (std::uint64_t(h.width) * h.height > 0 && !reader.HasError())
    {
        auto trees = std::make_unique<PrefixTree[]>(3);
        for (int t = 0; t < 3 && !reader.HasError(); ++t)
        {
            trees[t].present = reader.Read(1) != 0;
            if (trees[t].present && !ReadPrefixTree(reader, trees[t], error))
                return fail(kPVSCorrupt);
        }
        if (!reader.HasError())
        {
            MatrixDecoder decoder(reader, m_Matrix, h.width, h.height, trees.get());
            // Running out of data leaves the text empty and is left to the reader test after the
            // trees.
            if (!decoder.Decode(error) && !error.empty())
                return fail(kPVSCorrupt);
        }
    }

    Vector3f bounds[2];
    for (Vector3f& corner : bounds)
        for (int axis = 0; axis < 3; ++axis)
            corner[axis] = reader.ReadFloat();
    m_Bounds = MinMaxAABB(bounds[0], bounds[1]);

    ReadTreeNodes(reader, m_CellTree, h.cellNodes, error);
    if (h.boxNodes > 0)
        ReadTreeNodes(reader, m_BoxTree, h.boxNodes, error);
    // Must come before CheckTree, because nodes that were not read would be checked as if they
    // were real.
    if (reader.HasError())
        return fail(kPVSCorrupt);
    if (!CheckTree(m_CellTree, h.cellNodes, h.cells, 0xFFFFFFFFu, "the cell", error) ||
        !CheckTree(m_BoxTree, h.boxNodes, h.objects, h.objects, "the box", error))
        return fail(kPVSCorrupt);

    // Set as the last step and copied from the header's base part; from here on the queries see
    // the data.
    m_Counts = h;
    return kPVSLoaded;
}

// Uses the same bit numbering as the decoder's Set. A position outside the matrix counts as not
// visible.
bool PVSData::GetMatrixBit(std::uint32_t column, std::uint32_t row) const
{
    if (column >= m_Counts.width || row >= m_Counts.height)
        return false;
    const std::uint64_t bit = column + std::uint64_t(row) * m_Counts.width;
    return ((m_Matrix[bit >> 3] >> (bit & 7)) & 1u) != 0;
}

// Walks from the root to a leaf. The result is -1 for a point outside the bounds, for a missing
// child, and for a leaf holding 0xFFFFFFFF, which the cast turns into -1.
int PVSData::FindCell(const Vector3f& p) const
{
    if (m_Counts.cellNodes == 0)
        return -1;
    for (int axis = 0; axis < 3; ++axis)
        if (p[axis] < m_Bounds.m_Min[axis] || p[axis] > m_Bounds.m_Max[axis])
            return -1;
    std::uint32_t index = 0;
    for (;;)
    {
        const Node& node = m_CellTree[index];
        if (node.IsLeaf())
            return static_cast<std::int32_t>(node.LeafValue());
        // The split is stored negated. With -5 on the x axis, x = 3 gives -2 and goes to the first
        // child, while x = 7 gives 2 and goes to the second.
        const std::uint32_t next =
            p[node.Axis()] + node.split <= 0.0f ? node.FirstChild() : node.SecondChild();
        // Children lie after their parent (checked at load), so this ends.
        if (next == 0)
            return -1;
        index = next;
    }
}

// Goes through the two index tables, so several cells can share a row and several objects a
// column.
bool PVSData::IsVisible(int objectSlot, int cell) const
{
    if (objectSlot < 0 || cell < 0 || static_cast<std::uint32_t>(objectSlot) >= m_Counts.objects ||
        static_cast<std::uint32_t>(cell) >= m_Counts.cells)
        return false;
    const std::int32_t column = m_ObjectColumns[objectSlot];
    const std::int32_t row = m_CellRows[cell];
    if (column < 0 || row < 0)
        return false;
    return GetMatrixBit(static_cast<std::uint32_t>(column), static_cast<std::uint32_t>(row));
}

int PVSData::CountVisibleObjects(int cell) const
{
    int count = 0;
    ForEachVisibleObject(cell, [&count](int) { ++count; });
    return count;
}

// The caller provides the room: the walk is the one CountVisibleObjects makes, so that count for
// the same cell is the size needed.
void PVSData::GetVisibleObjects(int cell, int* output) const
{
    ForEachVisibleObject(cell, [&output](int entry) { *output++ = entry; });
}

// Answers true whenever the data cannot decide: for an unknown cell, missing trees, or a box that
// reaches outside the bounds. False therefore means that no visible leaf was reached.
bool PVSData::IsBoxVisible(int cell, const Vector3f& min, const Vector3f& max) const
{
    if (cell < 0 || static_cast<std::uint32_t>(cell) >= m_Counts.cells || m_Counts.cellNodes == 0 ||
        m_Counts.boxNodes == 0)
        return true;
    for (int axis = 0; axis < 3; ++axis)
        if (min[axis] < m_Bounds.m_Min[axis] || max[axis] > m_Bounds.m_Max[axis])
            return true;
    const Vector3f center = (min + max) * 0.5f;
    const Vector3f extent = max - center;

    // Depth first, first child before second: true at the first visible leaf
    // reached. The tree is checked to be a tree within the depth limit, so
    // the stack holds every pending second child.
    std::uint32_t stack[kMaxTreeDepth + 1];
    int top = 0;
    stack[top++] = 0;
    while (top > 0)
    {
        const Node& node = m_BoxTree[stack[--top]];
        if (node.IsLeaf())
        {
            // A leaf that holds the object count stands for no object, and IsVisible returns false
            // for it.
            if (IsVisible(static_cast<int>(node.LeafValue()), cell))
                return true;
            continue;
        }
        // Signed distance of the box centre from the split plane, compared with the half size on
        // that axis. With a split of -5, a box from 2 to 6 has s = -1 and e = 2 and enters both
        // children; a box from 6 to 8 has s = 2 and e = 1 and enters just the second.
        const float s = center[node.Axis()] + node.split;
        const float e = extent[node.Axis()];
        // The second child is pushed first so that the first one is popped next.
        if (s > -e && node.SecondChild() != 0)
            stack[top++] = node.SecondChild();
        if (s < e && node.FirstChild() != 0)
            stack[top++] = node.FirstChild();
    }
    return false;
}
