/*
 * Writes the fields that need more than a plain copy, in the layout BinaryReadTransfer expects,
 * once SetupWrite has placed m_Cache on the stream.
 */
#include "Runtime/Serialize/BinaryWriteTransfer.h"

#include "Runtime/BaseClasses/PersistentObjectProvider.h"

void BinaryWriteTransfer::SetupWrite(CacheBase& cache, std::uint32_t options, int userData, int position)
{
    m_Options = options;
    m_UserData = userData;
    m_Cache.InitWrite(cache, position);
}

void BinaryWriteTransfer::TransferString(std::string& data)
{
    WriteCount(data.size());
    // WriteCount stores 0 for a size above INT_MAX, so the bytes are left out too; otherwise a
    // reader would take them for the next fields.
    if (!data.empty() && data.size() <= static_cast<size_t>(INT_MAX))
        m_Cache.WriteBytes(data.data(), static_cast<int>(data.size()));
    m_Cache.AlignWrite();
}

bool BinaryWriteTransfer::TransferPPtr(int& instanceID)
{
    std::int32_t fileID = instanceID;
    std::int32_t pathID = 0;
    if (m_Options & kSerializeFileReferences)
        InstanceIDToLocalFileID(instanceID, fileID, pathID);
    m_Cache.Write(fileID);
    m_Cache.Write(pathID);
    return false;
}
