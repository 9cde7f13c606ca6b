/*
 * Runs a peer on the loopback address and acts as a scripted database server driven entirely by
 * the test's own calls. Nothing is answered in the background: requests wait in the peer until
 * Update() drains them. Each packet goes through Handle(), which parses it, logs it in m_Requests,
 * changes or reads m_Rows and sends the reply. Tests can also reach past that path, editing the
 * rows directly or sending messages no request asked for.
 */
#pragma once
// A small master server on 127.0.0.1 for the host-list tests. It keeps rows
// by game type and speaks the kit's lightweight database requests, each with
// the three protocol-version bytes after its identifier:
//   76 update row  -> the row is stored (a new row without a known row ID);
//                     reply 200 and the row's identifier (u32)
//   77 remove row  -> the row goes
//   75 query       -> 78 and a table of 13 columns: system address, system
//                     port, row, update time, the eight host cells, the
//                     host's identifier (its kit GUID); 79 for an unknown type
// Tests add raw rows (malformed ones among them) and send 201 and 202 on request.

#include "External/NetworkKit/BitStream.h"
#include "External/NetworkKit/LightweightDatabase.h"
#include "External/NetworkKit/MessageIdentifiers.h"
#include "External/NetworkKit/RakPeer.h"
#include "Runtime/Network/NetworkMessages.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

class TestMasterServer
{
public:
    // Must equal the number of entries in Columns(), since Handle() sizes new rows with it and
    // then writes cells up to index 12.
    static constexpr int kColumns = 13;

    TestMasterServer()
    {
        m_Peer = RakNet::RakNetworkFactory::GetRakPeerInterface();
        RakNet::SocketDescriptor descriptor;
        std::strcpy(descriptor.hostAddress, "127.0.0.1");
        // No port is chosen here, so a test has to ask Address() where to connect.
        m_Peer->Startup(16, 0, &descriptor, 1);
        m_Peer->SetMaximumIncomingConnections(16);
    }
    ~TestMasterServer() { RakNet::RakNetworkFactory::DestroyRakPeerInterface(m_Peer); }
    TestMasterServer(const TestMasterServer&) = delete;
    TestMasterServer& operator=(const TestMasterServer&) = delete;

    RakNet::SystemAddress Address() const { return m_Peer->GetInternalID(); }
    RakNet::RakPeerInterface& Peer() { return *m_Peer; }
    // Every request read, in order of arrival.
    const std::vector<RakNet::DatabaseRequest>& Requests() const { return m_Requests; }
    // Counts parsed requests, as Handle() drops the others before logging them. Each comparison
    // adds 0 or 1.
    int Count(std::uint8_t identifier) const
    {
        int count = 0;
        for (const RakNet::DatabaseRequest& request : m_Requests)
            count += request.identifier == identifier;
        return count;
    }
    // Returned by mutable reference, so rows added here skip Handle() and are sent in query
    // replies as they stand, whatever their cell count.
    std::map<std::string, std::vector<RakNet::DatabaseTable::Row>>& Rows() { return m_Rows; }
    // The order here is the cell order of each stored row. Handle() fills cells 0 to 3 and 12
    // itself and matches 4 to 11 by these names, so moving an entry means changing those indices
    // too.
    static std::vector<RakNet::DatabaseTable::Column> Columns()
    {
        using namespace RakNet;
        return {{"System address", kDatabaseString},
                {"System port", kDatabaseNumeric},
                {"Row", kDatabaseNumeric},
                {"Update time", kDatabaseNumeric},
                {"NAT", kDatabaseNumeric},
                {"Game name", kDatabaseString},
                {"Connected players", kDatabaseNumeric},
                {"Player limit", kDatabaseNumeric},
                {"Password protected", kDatabaseNumeric},
                {"IP address", kDatabaseBinary},
                {"Port", kDatabaseNumeric},
                {"Comment", kDatabaseString},
                {"Host identifier", kDatabaseString}};
    }

    void Update()
    {
        while (RakNet::Packet* packet = m_Peer->ReceiveIgnoreRPC())
        {
            // Handle() must finish with the packet before the next line returns it to the peer.
            Handle(*packet);
            m_Peer->DeallocatePacket(packet);
        }
    }

    void SendBytes(const RakNet::BitStream& stream, const RakNet::SystemAddress& to)
    {
        // Everything goes out reliable and ordered on channel 0, so a client sees replies in the
        // order they were sent.
        m_Peer->Send(&stream, RakNet::HIGH_PRIORITY, RakNet::RELIABLE_ORDERED, 0, to, false);
    }
    // 202 with a declared length and the text that follows.
    void SendMessage(const RakNet::SystemAddress& to, std::int32_t declaredLength, const std::string& text)
    {
        RakNet::BitStream out;
        out.Write<std::uint8_t>(ID_MASTER_MESSAGE);
        // Written independently of text.size(), so a test can declare 10 and send 3 bytes.
        out.Write(declaredLength);
        out.WriteBytes(text.data(), static_cast<std::uint32_t>(text.size()));
        SendBytes(out, to);
    }
    void SendIdentifier(const RakNet::SystemAddress& to, std::uint32_t rowID)
    {
        RakNet::BitStream out;
        out.Write<std::uint8_t>(ID_MASTER_IDENTIFIER);
        out.Write(rowID);
        SendBytes(out, to);
    }
    void SendRedirect(const RakNet::SystemAddress& to, const RakNet::SystemAddress& master,
                      const RakNet::SystemAddress& facilitator)
    {
        RakNet::BitStream out;
        out.Write<std::uint8_t>(ID_MASTER_REDIRECT);
        master.Write(out);
        facilitator.Write(out);
        SendBytes(out, to);
    }

private:
    void Handle(const RakNet::Packet& packet)
    {
        using namespace RakNet;
        const std::uint8_t id = packet.data[0];
        // Connection notices arrive through the same queue and end here, neither logged nor
        // answered.
        if (id != ID_DATABASE_QUERY_REQUEST && id != ID_DATABASE_UPDATE_ROW && id != ID_DATABASE_REMOVE_ROW)
            return;
        BitStream in(packet.data, packet.length);
        DatabaseRequest request;
        // The identifier and the three version bytes.
        if (!in.IgnoreBits(32) || !ReadDatabaseRequest(id, in, request))
            return;
        m_Requests.push_back(request);
        // Indexing creates an empty list for a game type not seen before. The query branch
        // therefore goes by whether the list is empty, and a type whose last row was removed
        // counts as unknown again.
        std::vector<DatabaseTable::Row>& rows = m_Rows[request.table];
        if (id == ID_DATABASE_UPDATE_ROW)
        {
            // Stays null when the request has no row ID or names one that is not in this game
            // type's list; either way a new row is made.
            DatabaseTable::Row* row = nullptr;
            for (DatabaseTable::Row& existing : rows)
                if (request.hasRowID && existing.rowID == request.rowID)
                    row = &existing;
            if (row == nullptr)
            {
                rows.emplace_back();
                // Taken after emplace_back, which may move the vector's storage and would
                // invalidate an earlier pointer.
                row = &rows.back();
                // The server picks the ID even if the request brought one: an update naming
                // unknown row 5 on a fresh server is stored as 1000, and the reply tells the host
                // so.
                row->rowID = m_NextRowID++;
                row->cells.resize(kColumns);
            }
            // Address and port come from the connection, not from the request's cells.
            row->cells[0].SetText(packet.systemAddress.ToString(false));
            row->cells[1].SetNumber(packet.systemAddress.port);
            row->cells[2].SetNumber(row->rowID);
            row->cells[3].SetNumber(0);
            const std::vector<DatabaseTable::Column> columns = Columns();
            // A cell named "Game name" lands in index 5. Names outside columns 4 to 11, such as
            // "Row", are ignored, so a host cannot overwrite the server's own cells. On an
            // existing row, cells the request leaves out keep their earlier values.
            for (const DatabaseCellUpdate& cell : request.cells)
                for (int i = 4; i < 12; ++i)
                    if (columns[static_cast<std::size_t>(i)].name == cell.columnName)
                        row->cells[static_cast<std::size_t>(i)] = cell.cell;
            row->cells[12].SetText(packet.guid.ToString());
            SendIdentifier(packet.systemAddress, row->rowID);
        }
        else if (id == ID_DATABASE_REMOVE_ROW)
        {
            for (auto it = rows.begin(); it != rows.end(); ++it)
                if (it->rowID == request.rowID)
                {
                    // Erasing invalidates the iterator, so the loop must stop here. An ID that
                    // matches nothing changes nothing, and no reply is sent in either case.
                    rows.erase(it);
                    break;
                }
        }
        else
        {
            BitStream out;
            if (m_Rows.count(request.table) == 0 || rows.empty())
            {
                out.Write<std::uint8_t>(ID_DATABASE_UNKNOWN_TABLE);
                SendBytes(out, packet.systemAddress);
                return;
            }
            out.Write<std::uint8_t>(ID_DATABASE_QUERY_REPLY);
            DatabaseTable table;
            table.columns = Columns();
            // The whole list goes out; other cells of the request do not filter it.
            table.rows = rows;
            table.Serialize(out);
            SendBytes(out, packet.systemAddress);
        }
    }

    RakNet::RakPeerInterface* m_Peer = nullptr;
    std::map<std::string, std::vector<RakNet::DatabaseTable::Row>> m_Rows;
    std::vector<RakNet::DatabaseRequest> m_Requests;
    // Shared by all game types, so IDs handed out here never repeat between tables. Rows a test
    // adds by hand do not advance it.
    std::uint32_t m_NextRowID = 1000;
};
