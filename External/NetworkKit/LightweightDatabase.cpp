/*
 * Encodes and decodes the database messages over BitStream and sends the client's requests. The
 * stream carries no field tags, so each reader must take fields in exactly the order and width its
 * writer used, and a change to one needs the same change to the other. The client's methods write
 * a common header, add their own fields and hand the stream to SendRequest; ReadDatabaseRequest is
 * the server's counterpart, starting after the identifier and prefix.
 */
#include "External/NetworkKit/LightweightDatabase.h"

#include "External/NetworkKit/MessageIdentifiers.h"

#include <algorithm>

namespace RakNet
{
void DatabaseCell::SetNumber(double value)
{
    // Clearing first drops bytes left from an earlier text or binary value.
    Clear();
    isEmpty = false;
    number = value;
}

void DatabaseCell::SetBytes(const void* data, std::uint32_t length)
{
    // data must not point into this cell's own bytes, because Clear discards them before the copy.
    Clear();
    isEmpty = false;
    bytes.assign(static_cast<const char*>(data), length);
}

void WriteDatabaseString(BitStream& out, const std::string& text)
{
    // Longer text is cut to 65535 bytes so that the u16 length agrees with the bytes that follow;
    // a wrapped length would misplace every later field.
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), kMaxDatabaseString));
    out.Write(length);
    out.WriteBytes(text.data(), length);
}

bool ReadDatabaseString(BitStream& in, std::string& text)
{
    std::uint16_t length = 0;
    // The check comes before the resize, so a length the stream cannot back allocates nothing. A
    // length of 3 needs 24 unread bits.
    if (!in.Read(length) || std::uint64_t(length) * 8 > in.GetNumberOfUnreadBits())
        return false;
    text.resize(length);
    return in.ReadBytes(text.data(), length);
}

void WriteDatabaseCell(BitStream& out, std::uint8_t type, const DatabaseCell& cell)
{
    if (type == kDatabaseNumeric)
    {
        out.Write(cell.number);
        return;
    }
    // Text and raw bytes share one layout. The type is not written here, so the reader has to know
    // it already, from the table's column or the update's columnType.
    out.Write(static_cast<std::uint32_t>(cell.bytes.size()));
    out.WriteBytes(cell.bytes.data(), static_cast<std::uint32_t>(cell.bytes.size()));
}

bool ReadDatabaseCell(BitStream& in, std::uint8_t type, DatabaseCell& cell)
{
    // Clearing up front means that a failed read leaves the cell empty rather than holding its old
    // value.
    cell.Clear();
    if (type == kDatabaseNumeric)
    {
        double value = 0.0;
        if (!in.Read(value))
            return false;
        cell.SetNumber(value);
        return true;
    }
    if (type != kDatabaseString && type != kDatabaseBinary)
        return false;
    std::uint32_t length = 0;
    // A 32-bit length times 8 can need 35 bits, hence the 64-bit product.
    if (!in.Read(length) || std::uint64_t(length) * 8 > in.GetNumberOfUnreadBits())
        return false;
    cell.isEmpty = false;
    cell.bytes.resize(length);
    return in.ReadBytes(cell.bytes.data(), length);
}

void DatabaseTable::Serialize(BitStream& out) const
{
    out.Write(static_cast<std::uint16_t>(columns.size()));
    for (const Column& column : columns)
    {
        WriteDatabaseString(out, column.name);
        out.Write(column.type);
    }
    out.Write(static_cast<std::uint32_t>(rows.size()));
    for (const Row& row : rows)
    {
        out.Write(row.rowID);
        for (std::size_t i = 0; i < columns.size(); ++i)
        {
            // A row may have fewer cells than the table has columns: the absent ones go out as a 0
            // bit. Cells beyond the last column are not written.
            const bool present = i < row.cells.size() && !row.cells[i].isEmpty;
            out.WriteBit(present);
            if (present)
                WriteDatabaseCell(out, columns[i].type, row.cells[i]);
        }
    }
}

bool DatabaseTable::Deserialize(BitStream& in)
{
    // The old contents go first, and a failure midway leaves whatever was decoded so far, so the
    // table is complete only when this returns true.
    columns.clear();
    rows.clear();
    std::uint16_t columnCount = 0;
    // A column takes at least 24 bits (empty name, type).
    if (!in.Read(columnCount) || std::uint64_t(columnCount) * 24 > in.GetNumberOfUnreadBits())
        return false;
    columns.resize(columnCount);
    for (Column& column : columns)
        if (!ReadDatabaseString(in, column.name) || !in.Read(column.type) || column.type > kDatabaseBinary)
            return false;
    std::uint32_t rowCount = 0;
    // A row takes at least its ID and one presence bit per column.
    const std::uint64_t rowBits = 32 + std::uint64_t(columnCount);
    // With 2 columns rowBits is 34, so 100 rows need at least 3400 unread bits. The product fits
    // in 64 bits even for the largest counts.
    if (!in.Read(rowCount) || std::uint64_t(rowCount) * rowBits > in.GetNumberOfUnreadBits())
        return false;
    rows.resize(rowCount);
    for (Row& row : rows)
    {
        if (!in.Read(row.rowID))
            return false;
        // Each row gets one cell per column; those whose presence bit is 0 keep the default, empty
        // state.
        row.cells.resize(columnCount);
        for (std::size_t i = 0; i < columnCount; ++i)
        {
            bool present = false;
            if (!in.ReadBit(present))
                return false;
            if (present && !ReadDatabaseCell(in, columns[i].type, row.cells[i]))
                return false;
        }
    }
    return true;
}

bool ReadDatabaseRequest(std::uint8_t identifier, BitStream& in, DatabaseRequest& request)
{
    // Starting from a fresh request keeps fields this identifier does not carry at their defaults
    // when the caller reuses the object.
    request = DatabaseRequest();
    request.identifier = identifier;
    if (!ReadDatabaseString(in, request.table) || !ReadDatabaseString(in, request.password))
        return false;
    switch (identifier)
    {
    case ID_DATABASE_QUERY_REQUEST:
        return true;
    case ID_DATABASE_REMOVE_ROW:
        return in.Read(request.rowID);
    case ID_DATABASE_UPDATE_ROW:
    {
        std::uint8_t count = 0;
        // The row ID is read even when hasRowID is false, because UpdateRow writes it in both
        // cases.
        if (!in.Read(request.updateMode) || !in.ReadBit(request.hasRowID) || !in.Read(request.rowID) ||
            !in.Read(count))
            return false;
        // The u8 count limits this to 255 entries; each entry's own lengths are checked as it is
        // read.
        request.cells.resize(count);
        for (DatabaseCellUpdate& cell : request.cells)
            if (!ReadDatabaseString(in, cell.columnName) || !in.Read(cell.columnType) ||
                !ReadDatabaseCell(in, cell.columnType, cell.cell))
                return false;
        return true;
    }
    default:
        return false;
    }
}

namespace
{
void WriteHeader(BitStream& out, std::uint8_t identifier, const std::vector<std::uint8_t>& prefix,
                 const std::string& table, const std::string& password)
{
    out.Write(identifier);
    // No length is written for the prefix, so the receiver must know its size to find the table
    // name.
    if (!prefix.empty())
        out.WriteBytes(prefix.data(), static_cast<std::uint32_t>(prefix.size()));
    WriteDatabaseString(out, table);
    WriteDatabaseString(out, password);
}
} // namespace

bool LightweightDatabaseClient::SendRequest(const BitStream& stream, const SystemAddress& target)
{
    // The null test comes first, so a detached client returns false without reaching Send.
    return m_Peer != nullptr && m_Peer->Send(&stream, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false);
}

bool LightweightDatabaseClient::QueryTable(const std::string& table, const std::string& password,
                                           const SystemAddress& target,
                                           const std::vector<std::uint8_t>& prefix)
{
    BitStream out;
    WriteHeader(out, ID_DATABASE_QUERY_REQUEST, prefix, table, password);
    return SendRequest(out, target);
}

bool LightweightDatabaseClient::UpdateRow(const std::string& table, const std::string& password,
                                          std::uint8_t updateMode, bool hasRowID, std::uint32_t rowID,
                                          const DatabaseCellUpdate* cells, std::uint8_t cellCount,
                                          const SystemAddress& target,
                                          const std::vector<std::uint8_t>& prefix)
{
    BitStream out;
    WriteHeader(out, ID_DATABASE_UPDATE_ROW, prefix, table, password);
    out.Write(updateMode);
    out.WriteBit(hasRowID);
    // Zero fills the slot when there is no row ID, which keeps the layout fixed.
    out.Write(hasRowID ? rowID : 0u);
    out.Write(cellCount);
    // cells must point to at least cellCount entries; it is not read when the count is 0.
    for (std::uint8_t i = 0; i < cellCount; ++i)
    {
        WriteDatabaseString(out, cells[i].columnName);
        out.Write(cells[i].columnType);
        WriteDatabaseCell(out, cells[i].columnType, cells[i].cell);
    }
    return SendRequest(out, target);
}

bool LightweightDatabaseClient::RemoveRow(const std::string& table, const std::string& password,
                                          std::uint32_t rowID, const SystemAddress& target,
                                          const std::vector<std::uint8_t>& prefix)
{
    BitStream out;
    WriteHeader(out, ID_DATABASE_REMOVE_ROW, prefix, table, password);
    // The row ID comes last, where ReadDatabaseRequest expects it after the two header strings.
    out.Write(rowID);
    return SendRequest(out, target);
}
} // namespace RakNet
