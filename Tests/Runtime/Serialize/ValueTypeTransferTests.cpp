/*
 * Checks how small math and colour types pass through the transfer classes, once as type
 * descriptions and once as raw bytes. The description test builds a TypeTree per value and
 * compares its type, size, flags, version and child names. The byte tests write a value and
 * compare it with bytes packed by hand, or read it back. The last test writes two vectors to a
 * file and reads them through caches of several block sizes, in the order they were written.
 */
#include "Runtime/Serialize/FileCacherRead.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Packs the floats in the machine's own byte order through memcpy, which avoids reading a float
// through a pointer of another type. On a little-endian machine Floats({1}) gives 00 00 80 3F.
Bytes Floats(std::initializer_list<float> values)
{
    Bytes bytes;
    for (float v : values)
    {
        std::uint8_t raw[4];
        std::memcpy(raw, &v, 4);
        bytes.insert(bytes.end(), raw, raw + 4);
    }
    return bytes;
}

// The value's own node becomes the root of the returned tree, so callers find "m_Value" on the
// tree itself and the members directly below it.
template <class T> TypeTree TreeOf(T& value)
{
    TypeTree tree;
    TypeTreeTransfer transfer(tree, 0, nullptr, 0);
    transfer.Transfer(value, "m_Value");
    return tree;
}

// Joins the names of the direct children only, with single spaces and none in front. For an AABB
// this gives "m_Center m_Extent", without the x, y and z below each of them.
std::string ChildNames(const TypeTree& node)
{
    std::string names;
    for (const TypeTree& child : node.m_Children)
        names += (names.empty() ? "" : " ") + child.m_Name;
    return names;
}

TEST(ValueTypeTransfer, TypeTreeNodes)
{
    Vector2f v2;
    Vector3f v3;
    Vector4f v4;
    Quaternionf q;
    ColorRGBAf color;
    ColorRGBA32 color32;
    Rectf rect;
    Matrix4x4f matrix;
    AABB box;
    BitField mask;
    // The checks after the loop pick rows by index (4, 5, 8 and 9), so a new row belongs at the
    // end. Two rows share the type name ColorRGBA: the float form has 16 bytes and version 1, the
    // packed form 4 bytes and version 2.
    struct
    {
        TypeTree tree;
        const char* type;
        int size;
        TransferMetaFlags flags;
        int version;
        const char* children;
    } cases[] = {
        {TreeOf(v2), "Vector2f", 8, 0, 1, "x y"},
        {TreeOf(v3), "Vector3f", 12, 0x2000, 1, "x y z"},
        {TreeOf(v4), "Vector4f", 16, 0x2000, 1, "x y z w"},
        {TreeOf(q), "Quaternionf", 16, 0x2000, 1, "x y z w"},
        {TreeOf(color), "ColorRGBA", 16, 0x2000, 1, "r g b a"},
        {TreeOf(color32), "ColorRGBA", 4, 0, 2, "rgba"},
        {TreeOf(rect), "Rectf", 16, 0, 2, "x y width height"},
        {TreeOf(matrix), "Matrix4x4f", 64, 0, 1,
         "e00 e01 e02 e03 e10 e11 e12 e13 e20 e21 e22 e23 e30 e31 e32 e33"},
        {TreeOf(box), "AABB", 24, 0, 1, "m_Center m_Extent"},
        {TreeOf(mask), "BitField", 4, 0, 2, "m_Bits"},
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE(c.tree.DebugString());
        EXPECT_EQ(c.tree.m_Type, c.type);
        EXPECT_EQ(c.tree.m_Name, "m_Value");
        EXPECT_EQ(c.tree.m_ByteSize, c.size);
        EXPECT_EQ(c.tree.m_MetaFlag, c.flags);
        EXPECT_EQ(c.tree.m_Version, c.version);
        EXPECT_EQ(ChildNames(c.tree), c.children);
    }
    // The parent's 0x2000 shows up on the channel together with its own flag 1, which gives
    // 0x2001. The BitField row has no flag on the parent, so its child carries just 0x1.
    EXPECT_EQ(cases[4].tree.m_Children.front().m_MetaFlag, 0x2001u) << "colour channels carry flag 1";
    EXPECT_EQ(cases[5].tree.m_Children.front().m_Type, "UInt32");
    EXPECT_EQ(cases[9].tree.m_Children.front().m_Type, "UInt32");
    EXPECT_EQ(cases[9].tree.m_Children.front().m_MetaFlag, 0x1u);
    EXPECT_EQ(cases[8].tree.m_Children.front().m_Type, "Vector3f");
}

// Expects the bare values in member order, with no header, name or padding around them.
TEST(ValueTypeTransfer, StreamForms)
{
    Rectf rect(1, 2, 3, 4);
    EXPECT_EQ(WriteFieldBytes(rect), Floats({1, 2, 3, 4}));

    BitField mask(0xFFFFFFFF);
    EXPECT_EQ(WriteFieldBytes(mask), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));

    // Four different values make the order visible: although the type tree shows one UInt32 child,
    // the bytes must come out as r, g, b, a.
    ColorRGBA32 color32;
    color32.r = 1;
    color32.g = 2;
    color32.b = 3;
    color32.a = 4;
    EXPECT_EQ(WriteFieldBytes(color32), (Bytes{1, 2, 3, 4}));

    ColorRGBAf color(0.25f, 0.5f, 0.75f, 1.0f);
    EXPECT_EQ(WriteFieldBytes(color), Floats({0.25f, 0.5f, 0.75f, 1.0f}));

    Quaternionf q(1, 2, 3, 4);
    EXPECT_EQ(WriteFieldBytes(q), Floats({1, 2, 3, 4}));

    AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    EXPECT_EQ(WriteFieldBytes(box), Floats({1, 2, 3, 4, 5, 6}));
}

// Memory holds the matrix column by column, so row r, column c sits at index r + 4 * c. The stream
// goes along the rows: its second float is row 0, column 1, which is memory index 4.
TEST(ValueTypeTransfer, MatrixGoesRowByRowAndReadsBackToTheSameMemory)
{
    Matrix4x4f matrix;
    for (int i = 0; i < 16; ++i)
        matrix[i] = static_cast<float>(i);
    Bytes bytes = WriteFieldBytes(matrix);
    EXPECT_EQ(bytes, Floats({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}));

    Matrix4x4f back;
    ByteStream stream(bytes);
    // 64 is the whole matrix, 16 floats of 4 bytes. Since each element holds its own index, one
    // read into the wrong place shows up below.
    EXPECT_EQ(stream.ReadField(back), 64);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], static_cast<float>(i)) << i;
}

TEST(ValueTypeTransfer, VectorsOfValueTypes)
{
    std::vector<Vector3f> empty;
    EXPECT_EQ(WriteFieldBytes(empty), Ints({0}));
    // Starts with one element, so the read has to clear the vector and not merely add nothing to
    // it.
    std::vector<Vector3f> readBack = {Vector3f(1, 1, 1)};
    ByteStream emptyStream(Ints({0}));
    emptyStream.ReadField(readBack);
    EXPECT_TRUE(readBack.empty());

    std::vector<Vector2f> two = {Vector2f(1, 2), Vector2f(3, 4)};
    Bytes bytes = WriteFieldBytes(two);
    // A 4-byte element count, then two vectors of 8 bytes each.
    EXPECT_EQ(bytes.size(), 4u + 16u);

    std::vector<Matrix4x4f> matrices(2);
    // An element off the diagonal, so a matrix that came back transposed would hold the 7 at index
    // 4 instead of 1.
    matrices[1][1] = 7; // row 1, column 0
    std::vector<Matrix4x4f> matricesBack;
    ByteStream matrixStream(WriteFieldBytes(matrices));
    matrixStream.ReadField(matricesBack);
    ASSERT_EQ(matricesBack.size(), 2u);
    EXPECT_EQ(matricesBack[1][1], 7.0f);
    EXPECT_EQ(matricesBack[1].Get(1, 0), 7.0f);

    TypeTree tree = TreeOf(two);
    // Size -1 marks the nodes whose length depends on the data. The element type is described
    // once, under "data", however many elements there are, and the indices number the nodes depth
    // first.
    EXPECT_EQ(tree.DebugString(), "vector m_Value size -1 index 0 flags 0x0\n"
                                  "  Array Array size -1 index 1 flags 0x0 array\n"
                                  "    SInt32 size size 4 index 2 flags 0x0\n"
                                  "    Vector2f data size 8 index 3 flags 0x0\n"
                                  "      float x size 4 index 4 flags 0x0\n"
                                  "      float y size 4 index 5 flags 0x0\n");
}

// Vectors of value types are read in one block; the block must still cross
// cache blocks correctly.
TEST(ValueTypeTransfer, BulkReadAcrossCacheBlocks)
{
    std::vector<Vector3f> points;
    std::vector<ColorRGBAf> colors;
    for (int i = 0; i < 100; ++i)
    {
        points.push_back(Vector3f(float(i), float(-i), float(i) * 0.5f));
        colors.push_back(ColorRGBAf(float(i), 0, 1, 0.5f));
    }
    BlockMemoryCacher memory;
    BinaryWriteTransfer writer;
    writer.SetupWrite(memory, 0);
    // The leading int moves the vectors along by 4 bytes. With the count after it, the first point
    // starts at offset 8, so with 12-byte blocks each 12-byte point lies across a block border.
    int odd = 7;
    writer.Transfer(odd, "odd");
    writer.Transfer(points, "points");
    writer.Transfer(colors, "colors");
    int end = writer.CompleteWriting();
    Bytes bytes = memory.CopyBytes();
    TemporaryFolder folder;
    ASSERT_TRUE(WriteBytesToFile(bytes.data(), end, folder / "values"));
    // 4 is smaller than one element, 12 and 40 split the data at different places, and 1024 is
    // crossed within the points, which take bytes 8 to 1207. Each size gets a fresh cache and
    // reader over the same file.
    for (int blockSize : {4, 12, 40, 1024})
    {
        FileCacherRead cache(folder / "values", blockSize, 2);
        BinaryReadTransfer reader;
        reader.SetupRead(cache, 0, end, 0);
        std::vector<Vector3f> pointsBack;
        std::vector<ColorRGBAf> colorsBack;
        reader.Transfer(odd, "odd");
        reader.Transfer(pointsBack, "points");
        reader.Transfer(colorsBack, "colors");
        EXPECT_FALSE(reader.HasError());
        // Ending at the same position as the writer shows that the block reads consumed neither
        // too much nor too little.
        EXPECT_EQ(reader.CompleteReading(), end);
        EXPECT_EQ(pointsBack, points) << blockSize;
        EXPECT_EQ(colorsBack, colors) << blockSize;
    }
}
} // namespace
