#pragma once
// One connectivity test against a connection test server, on a peer of its
// own: mode 1 asks the server for this machine's NAT type (107, answered by
// 108), any other positive mode asks it to connect back to the network
// manager's port (253); the server then connects (the manager reports it:
// status 2) or answers 254 (status 3). A test that sees no result within 10
// seconds reports -2 once.
//
// Status values: -2 failed or no result, 2 connectable, 3 the server
// answered, 5 to 8 the NAT type (3 -> 5, 4 -> 6, 1 -> 7, 2 -> 8).

#include "External/NetworkKit/NatPunchthrough.h"
#include "External/NetworkKit/RakPeer.h"

#include <cstdint>
#include <functional>

class NetworkManager;

enum ConnectionTesterStatus
{
    kConnectionTestFailed = -2,
    kConnectionTestNoResult = -1,
    kConnectionTestConnectable = 2,
    kConnectionTestAnswered = 3,
    kConnectionTestNatFullCone = 5,
    kConnectionTestNatAddressRestricted = 6,
    kConnectionTestNatPortRestricted = 7,
    kConnectionTestNatSymmetric = 8,
};

class ConnectionTester
{
public:
    using Clock = std::function<std::int64_t()>; // seconds since 1970

    ConnectionTester(const RakNet::SystemAddress& testerAddress, Clock clock);
    ~ConnectionTester();
    ConnectionTester(const ConnectionTester&) = delete;
    ConnectionTester& operator=(const ConnectionTester&) = delete;

    // Starts the tester's peer and connects to the test server; false when
    // either did not start (the status is then -2).
    bool Start(int testMode);
    // Once a frame; the status so far.
    int Update(NetworkManager& manager);
    // The test server connected to the manager's peer.
    void ReportConnectable();

    int GetStatus() const { return m_Status; }
    int GetTestMode() const { return m_TestMode; }

    // The NAT type of a 108 as a status; -2 for a type outside 1 to 4.
    static int StatusForNatType(int natType);

private:
    void Finish(int status, unsigned blockMS = 0);

    int m_Status = kConnectionTestNoResult;
    int m_TestMode = 0;
    RakNet::RakPeerInterface* m_Peer = nullptr;
    RakNet::NatPunchthroughClient m_NatPunchthrough;
    RakNet::NatTypeDetectionClient* m_NatTypeDetection = nullptr;
    RakNet::SystemAddress m_TesterAddress;
    std::int64_t m_StartTime = 0;
    Clock m_Clock;
};
