/*
 * Reads the length-prefixed and multi-word fields of the binary stream through m_Cache, which
 * SetupRead must first place on the object's range. Lengths pass through ReadCount, which settles
 * those that fit the locked block and leaves the rest to CheckCount.
 */
#include "Runtime/Serialize/BinaryReadTransfer.h"

#include "Runtime/BaseClasses/PersistentObjectProvider.h"

void BinaryReadTransfer::SetupRead(CacheBase& cache, int position, int size, std::uint32_t options)
{
    m_Options = options;
    m_Cache.InitRead(cache, position, size);
}

int BinaryReadTransfer::CheckCount(std::int32_t count, int minimumElementSize)
{
    // The sticky flag is already set, so the count is dropped without a second report.
    if (m_Cache.HasError())
        return 0;
    if (count < 0)
    {
        m_Cache.ReportCorruption("[Negative size]");
        return 0;
    }
    // The product needs 64 bits: 0x40000000 elements of 4 bytes would wrap to 0 in 32 bits and
    // pass.
    if (static_cast<std::int64_t>(count) * minimumElementSize > m_Cache.GetBytesRemaining())
    {
        m_Cache.ReportCorruption("[Size larger than the data]");
        return 0;
    }
    return count;
}

void BinaryReadTransfer::TransferString(std::string& data)
{
    int length = ReadCount(1);
    data.clear();
    // Copied from the block where it lies, without filling the string first.
    // (Appended to the emptied string: the plain append of the library,
    // not the replace that an assign makes.)
    if (const std::uint8_t* bytes = length > 0 ? m_Cache.TakeBytesInBlock(length) : nullptr)
        data.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    else if (length > 0)
    {
        data.resize(static_cast<size_t>(length));
        m_Cache.ReadBytes(data.data(), length);
    }
    // Runs for an empty string too. From an aligned start, 5 characters end at offset 9 and the
    // next field begins at 12.
    m_Cache.AlignRead();
}

void BinaryReadTransfer::TransferTypelessDataHeader(int& count, const char* name, TransferMetaFlags flags)
{
    count = ReadCount(1);
}

void BinaryReadTransfer::TransferTypelessData(int count, void* buffer)
{
    if (count <= 0 || buffer == nullptr)
        return;
    m_Cache.ReadBytes(buffer, count);
    m_Cache.AlignRead();
}

bool BinaryReadTransfer::TransferPPtr(int& instanceID)
{
    // Both words are read whatever the options, because the writer stores two in either mode.
    std::int32_t fileID = 0;
    std::int32_t pathID = 0;
    m_Cache.Read(fileID);
    m_Cache.Read(pathID);
    if (m_Options & kSerializeFileReferences)
        instanceID = pathID == 0 ? 0 : LocalFileIDToInstanceID(fileID, pathID);
    else
        instanceID = fileID;
    return true;
}
