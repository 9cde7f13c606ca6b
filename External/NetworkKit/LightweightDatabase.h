#pragma once
// The kit's lightweight database client: asks a table server for the rows of
// a table (75), adds or updates one row (76) and removes one (77). The server
// answers a query with 78 and a serialized table, an unknown table with 79 and
// a wrong password with 80.
//
// Wire format (every string: u16 length, then its bytes; every request may
// carry caller-given bytes right after its identifier, such as a protocol
// version):
//   75  prefix, table, password
//   76  prefix, table, password, u8 update mode, bit has-row-ID, u32 row ID,
//       u8 cell count, cells (column name, u8 column type, the value)
//   77  prefix, table, password, u32 row ID
//   78  the table: u16 column count, columns (name, u8 type), u32 row count,
//       rows (u32 row ID, then per column a presence bit and the value)
// Values: numeric a 64-bit double; text and raw bytes u32 length and bytes.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/RakPeer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace RakNet
{
enum DatabaseColumnType : std::uint8_t
{
    kDatabaseNumeric = 0,
    kDatabaseString = 1,
    kDatabaseBinary = 2,
};

// One cell: unset, or a number, or text / raw bytes.
struct DatabaseCell
{
    bool isEmpty = true;
    double number = 0.0;
    std::string bytes; // text or raw bytes

    void Clear() { *this = DatabaseCell(); }
    void SetNumber(double value);
    void SetBytes(const void* data, std::uint32_t length);
    void SetText(const std::string& text) { SetBytes(text.data(), static_cast<std::uint32_t>(text.size())); }
};

struct DatabaseCellUpdate
{
    std::string columnName;
    std::uint8_t columnType = kDatabaseNumeric;
    DatabaseCell cell;
};

struct DatabaseTable
{
    struct Column
    {
        std::string name;
        std::uint8_t type = kDatabaseNumeric;
    };
    struct Row
    {
        std::uint32_t rowID = 0;
        std::vector<DatabaseCell> cells; // one per column
    };
    std::vector<Column> columns;
    std::vector<Row> rows;

    void Serialize(BitStream& out) const;
    // False when the stream is short, a type is unknown or a count or length
    // is larger than the bits left can hold (checked before anything is sized).
    bool Deserialize(BitStream& in);
};

// The longest string a request or table may carry.
constexpr std::uint32_t kMaxDatabaseString = 65535;

void WriteDatabaseString(BitStream& out, const std::string& text);
bool ReadDatabaseString(BitStream& in, std::string& text);
void WriteDatabaseCell(BitStream& out, std::uint8_t type, const DatabaseCell& cell);
// A value of the type; false when short or longer than what is left.
bool ReadDatabaseCell(BitStream& in, std::uint8_t type, DatabaseCell& cell);

// A request as a table server reads it (after the caller read the prefix).
struct DatabaseRequest
{
    std::uint8_t identifier = 0;
    std::string table;
    std::string password;
    std::uint8_t updateMode = 0;
    bool hasRowID = false;
    std::uint32_t rowID = 0;
    std::vector<DatabaseCellUpdate> cells;
};
// in stands after the identifier and the prefix.
bool ReadDatabaseRequest(std::uint8_t identifier, BitStream& in, DatabaseRequest& request);

class LightweightDatabaseClient : public PluginInterface2
{
public:
    void OnAttach(RakPeerInterface* peer) override { m_Peer = peer; }
    void OnDetach(RakPeerInterface*) override { m_Peer = nullptr; }
    RakPeerInterface* GetPeer() const { return m_Peer; }

    // Each false when detached or when the send was not queued. The requests
    // go out at high priority, reliable ordered, channel 0.
    bool QueryTable(const std::string& table, const std::string& password, const SystemAddress& target,
                    const std::vector<std::uint8_t>& prefix = {});
    bool UpdateRow(const std::string& table, const std::string& password, std::uint8_t updateMode,
                   bool hasRowID, std::uint32_t rowID, const DatabaseCellUpdate* cells,
                   std::uint8_t cellCount, const SystemAddress& target,
                   const std::vector<std::uint8_t>& prefix = {});
    bool RemoveRow(const std::string& table, const std::string& password, std::uint32_t rowID,
                   const SystemAddress& target, const std::vector<std::uint8_t>& prefix = {});

private:
    bool SendRequest(const BitStream& stream, const SystemAddress& target);
    RakPeerInterface* m_Peer = nullptr;
};
} // namespace RakNet
