/*
 * Maps each batch of allocated view IDs to a player, so that an ID's owner follows from dividing
 * its number by the batch size. AllocateBatch fills the owner table that the server uses;
 * FeedAvailableBatch fills the received list and free ranges of a client. FindOwner picks between
 * them by whether a batch was received. Clear empties both and sets the divisor, so it has to come
 * before batches numbered with another size.
 */
#include "Runtime/Network/ViewIDBatchAllocator.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <limits>

void ViewIDBatchAllocator::Clear(int batchSize, int minimumFreeIDs, int serverPlayer, int clientPlayer)
{
    m_BatchOwners.clear();
    m_ReceivedBatches.clear();
    m_FreeRanges.clear();
    // The size comes from the server's message: a size below 1 would make
    // every batch empty and the owner search divide by zero.
    if (batchSize < 1)
    {
        ErrorString(Format("View ID batch size %d is not valid; using %d", batchSize, kDefaultBatchSize));
        batchSize = kDefaultBatchSize;
    }
    m_BatchSize = batchSize;
    m_MinimumFreeIDs = minimumFreeIDs;
    m_ServerPlayer = serverPlayer;
    m_ClientPlayer = clientPlayer;
    m_OutstandingRequests = 0;
}

int ViewIDBatchAllocator::AllocateBatch(int player)
{
    const int batch = static_cast<int>(m_BatchOwners.size());
    m_BatchOwners.push_back(player);
    return batch;
}

void ViewIDBatchAllocator::FeedAvailableBatch(int batch)
{
    // Computed in 64 bits, so a large batch number cannot wrap before the range check. With size
    // 50, batch 3 gives 150 to 199.
    const std::int64_t first = static_cast<std::int64_t>(batch) * m_BatchSize;
    if (batch < 0 || first + m_BatchSize - 1 > std::numeric_limits<std::int32_t>::max())
    {
        ErrorString(Format("View ID batch %d is out of range", batch));
        return;
    }
    m_ReceivedBatches.push_back(batch);
    m_FreeRanges.emplace_back(static_cast<std::int32_t>(first), m_BatchSize);
}

int ViewIDBatchAllocator::FindOwner(const NetworkViewID& viewID) const
{
    if (viewID.IsSceneID())
        return m_ServerPlayer;
    // With size 50, ID 120 falls in batch 2.
    const std::uint32_t batch = viewID.GetID() / static_cast<std::uint32_t>(m_BatchSize);
    if (m_ReceivedBatches.empty())
        return batch < m_BatchOwners.size() ? m_BatchOwners[batch] : kNoPlayer;
    const bool mine = std::find(m_ReceivedBatches.begin(), m_ReceivedBatches.end(),
                                static_cast<std::int32_t>(batch)) != m_ReceivedBatches.end();
    return mine ? m_ClientPlayer : m_ServerPlayer;
}
