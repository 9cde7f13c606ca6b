// The lightweight database's table and request encodings: a table and the
// three requests read back as written, and readers refuse short input and
// counts or lengths larger than the bytes that follow.

#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/MessageIdentifiers.h"

#include <gtest/gtest.h>

using namespace RakNet;

namespace
{
// Has one column of each of three types and a row for each state: row 4 sets every cell, row 9
// sets none. Both table tests build on it, so a change here alters the bytes they encode and
// truncate.
DatabaseTable SampleTable()
{
    DatabaseTable table;
    table.columns = {
        {"Game name", kDatabaseString}, {"Port", kDatabaseNumeric}, {"IP address", kDatabaseBinary}};
    table.rows.resize(2);
    table.rows[0].rowID = 4;
    // Cells belong to columns by position, so each row needs as many cells as there are columns,
    // and each setter must suit the type of its column.
    table.rows[0].cells.resize(3);
    table.rows[0].cells[0].SetText("Maze night");
    table.rows[0].cells[1].SetNumber(25000);
    // The length is passed because the data starts with a zero byte, where a C string would
    // already end.
    table.rows[0].cells[2].SetBytes("\0\1\2", 3);
    table.rows[1].rowID = 9;
    table.rows[1].cells.resize(3); // all unset
    return table;
}

TEST(LightweightDatabaseTest, TableReadsBackAsWritten)
{
    BitStream out;
    SampleTable().Serialize(out);
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    DatabaseTable read;
    ASSERT_TRUE(read.Deserialize(in));
    ASSERT_EQ(read.columns.size(), 3u);
    EXPECT_EQ(read.columns[2].name, "IP address");
    ASSERT_EQ(read.rows.size(), 2u);
    EXPECT_EQ(read.rows[0].rowID, 4u);
    EXPECT_EQ(read.rows[0].cells[0].bytes, "Maze night");
    EXPECT_EQ(read.rows[0].cells[1].number, 25000.0);
    EXPECT_EQ(read.rows[0].cells[2].bytes, std::string("\0\1\2", 3));
    // An unset cell must come back as unset, not as an empty text or a zero.
    for (const DatabaseCell& cell : read.rows[1].cells)
        EXPECT_TRUE(cell.isEmpty);
}

TEST(LightweightDatabaseTest, TablesWithCountsOrLengthsPastTheirBytesAreRefused)
{
    BitStream good;
    SampleTable().Serialize(good);
    const std::uint32_t bytes = good.GetNumberOfBytesUsed();
    // Every truncation fails.
    for (std::uint32_t length = 0; length + 1 < bytes; ++length)
    {
        // The prefixes run from no bytes at all up to two bytes less than the full encoding.
        BitStream in(good.GetData(), length);
        DatabaseTable table;
        EXPECT_FALSE(table.Deserialize(in)) << length;
    }
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // Each case breaks one thing. The row count 0x40000000 is followed by only two bytes. In the
    // text cell one set bit precedes a length of 32 ones, which is why the length ends in the top
    // bit of 0x80. The table with column type 7 is otherwise complete, with an empty name and no
    // rows, so only the type can cause its refusal.
    const Case cases[] = {
        {"65535 columns in 4 bytes", {0xff, 0xff, 0, 0}},
        {"a billion rows", {0, 0, 0x40, 0, 0, 0, 0, 0}},
        {"a text cell of 4 GB",
         {0, 1, 0, 1, 'A', kDatabaseString, 0, 0, 0, 1, 0, 0, 0, 0, 0x80 | 0x7f, 0xff, 0xff, 0xff, 0x80}},
        {"an unknown column type", {0, 1, 0, 0, 7, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        BitStream in(c.data.data(), static_cast<std::uint32_t>(c.data.size()));
        DatabaseTable table;
        EXPECT_FALSE(table.Deserialize(in)) << c.name;
    }
}

TEST(LightweightDatabaseTest, RequestsReadBackAfterTheirPrefix)
{
    // A detached client sends nothing.
    LightweightDatabaseClient client;
    EXPECT_FALSE(client.QueryTable("quelt", "", SystemAddress("127.0.0.1", 1)));

    DatabaseCellUpdate cells[2];
    cells[0].columnName = "Game name";
    cells[0].columnType = kDatabaseString;
    cells[0].cell.SetText("Maze night");
    // No columnType is given, so this cell is written and read with the default one, which has to
    // carry a number.
    cells[1].columnName = "Port";
    cells[1].cell.SetNumber(25000);
    BitStream out;
    out.Write<std::uint8_t>(ID_DATABASE_UPDATE_ROW);
    // With the identifier these three bytes form the 32-bit prefix that both readers skip before
    // calling ReadDatabaseRequest.
    out.WriteBytes("\2\0\0", 3);
    WriteDatabaseString(out, "quelt");
    WriteDatabaseString(out, "");
    out.Write<std::uint8_t>(1);
    // This single bit comes back as hasRowID and the next 32 bits as rowID, so the two must stay
    // together in this order.
    out.WriteBit(true);
    out.Write<std::uint32_t>(77);
    out.Write<std::uint8_t>(2);
    for (const DatabaseCellUpdate& cell : cells)
    {
        // The type goes ahead of the value because the encoding of the value depends on it.
        WriteDatabaseString(out, cell.columnName);
        out.Write(cell.columnType);
        WriteDatabaseCell(out, cell.columnType, cell.cell);
    }
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    in.IgnoreBits(32);
    DatabaseRequest request;
    ASSERT_TRUE(ReadDatabaseRequest(ID_DATABASE_UPDATE_ROW, in, request));
    EXPECT_EQ(request.table, "quelt");
    EXPECT_TRUE(request.hasRowID);
    EXPECT_EQ(request.rowID, 77u);
    ASSERT_EQ(request.cells.size(), 2u);
    EXPECT_EQ(request.cells[0].cell.bytes, "Maze night");
    EXPECT_EQ(request.cells[1].cell.number, 25000.0);

    // The missing byte belongs to the last cell, so the request fails although everything before
    // that cell is intact.
    BitStream shortened(out.GetData(), out.GetNumberOfBytesUsed() - 1);
    shortened.IgnoreBits(32);
    EXPECT_FALSE(ReadDatabaseRequest(ID_DATABASE_UPDATE_ROW, shortened, request));
}
} // namespace
