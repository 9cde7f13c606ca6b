#pragma once
// The batches of allocated view IDs, held by the network manager. The server
// hands out batches of m_BatchSize consecutive numbers (batch b covers
// b * size to b * size + size - 1), numbered from 0 in the order it gives
// them, and remembers each batch's player; a client keeps the batches it
// received and the IDs they leave free. The owner of an allocated ID follows
// from its number alone (FindOwner).
//
//   server: int batch = allocator.AllocateBatch(player);  // listed in the client's init message
//   client: allocator.Clear(size, minimumFree, serverPlayer, myPlayer);
//           allocator.FeedAvailableBatch(batch);

#include "Runtime/Network/NetworkViewID.h"

#include <cstdint>
#include <utility>
#include <vector>

class ViewIDBatchAllocator
{
public:
    static constexpr int kDefaultBatchSize = 50;
    static constexpr int kDefaultMinimumFreeIDs = 100;
    static constexpr int kNoPlayer = -1;

    ViewIDBatchAllocator() = default;

    // Empties the batches and free ranges and takes the four numbers.
    void Clear(int batchSize, int minimumFreeIDs, int serverPlayer, int clientPlayer);
    // Server: the next batch number, now owned by player.
    int AllocateBatch(int player);
    // Client: a batch the server gave this machine; its IDs become free. A
    // batch whose IDs would not fit a 32-bit number is ignored.
    void FeedAvailableBatch(int batch);
    // The player that owns the ID: the server player for a scene ID; on the
    // server the owner recorded for the ID's batch (-1 for one never given
    // out); on a client this machine's player for its own batches, else the
    // server player.
    int FindOwner(const NetworkViewID& viewID) const;

    int GetBatchSize() const { return m_BatchSize; }
    int GetMinimumFreeIDs() const { return m_MinimumFreeIDs; }
    int GetServerPlayer() const { return m_ServerPlayer; }
    int GetClientPlayer() const { return m_ClientPlayer; }
    int GetOutstandingRequests() const { return m_OutstandingRequests; }
    void SetOutstandingRequests(int count) { m_OutstandingRequests = count; }
    int GetAllocatedBatchCount() const { return static_cast<int>(m_BatchOwners.size()); }
    const std::vector<std::int32_t>& GetReceivedBatches() const { return m_ReceivedBatches; }
    // (first ID, count) of every range of free IDs.
    const std::vector<std::pair<std::int32_t, std::int32_t>>& GetFreeRanges() const { return m_FreeRanges; }

private:
    std::vector<std::int32_t> m_BatchOwners;
    std::vector<std::int32_t> m_ReceivedBatches;
    std::vector<std::pair<std::int32_t, std::int32_t>> m_FreeRanges;
    std::int32_t m_BatchSize = kDefaultBatchSize;
    std::int32_t m_MinimumFreeIDs = kDefaultMinimumFreeIDs;
    std::int32_t m_OutstandingRequests = 0;
    std::int32_t m_ClientPlayer = kNoPlayer;
    std::int32_t m_ServerPlayer = 0;
};
