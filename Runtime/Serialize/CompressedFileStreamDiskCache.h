#pragma once
// The decompressor kind that writes each file of the directory into a
// temporary folder of the disk cache ("Temp/<32 hex>" under the cache root,
// CachingManager) and, once the whole payload is decoded, moves the folder
// into place as the cache entry, with an "__info" file that holds the expiry
// and the file names. Its "__lock" files keep other writers off while it
// writes. Everything runs on the web stream's worker thread.
//
// Directory names are checked (IsValidWebStreamFileName) and the entry folder
// is named from the cache name by MakeCacheFolderName, so nothing is ever
// written outside the cache root.

#include "Runtime/Serialize/CachingManager.h"
#include "Runtime/Serialize/CompressedFileStream.h"
#include "Runtime/Serialize/File.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CompressedFileStreamDiskCache : public CompressedFileStream
{
public:
    // cacheName: the download's URL; expiry in seconds since 1970. Makes the
    // temporary folder and takes its "__lock"; a failure leaves the error
    // "Couldn't write to cache file!".
    CompressedFileStreamDiskCache(const std::string& cacheName, std::int64_t expiry);
    // Closes what is open; a stream that did not complete deletes its
    // temporary folder.
    ~CompressedFileStreamDiskCache() override;

    bool IsDiskCache() const override { return true; }
    // Moves the temporary folder into place as the entry (see the .cpp).
    void Complete() override;

    // The "__info" text: the expiry ("%li"), a line feed, then every file
    // name followed by a line feed, in name order.
    static std::string MakeEntryInfo(std::int64_t expiry, const WebStreamDirectory& directory);

    const std::string& GetTemporaryFolder() const { return m_TemporaryFolder; }
    const std::string& GetEntryFolderName() const { return m_EntryName; }
    std::int64_t GetBytesWritten() const { return m_BytesWritten; }
    bool IsCompleted() const { return m_Completed; }

    static const char* const kErrorNoSpace;
    static const char* const kErrorWriteFile;
    static const char* const kErrorLocked;
    static const char* const kErrorNoLock;
    static const char* const kErrorExists;
    static const char* const kErrorWriteHeader;
    static const char* const kErrorMove;

protected:
    void WriteDecompressed(int length) override;
    // Records every file.
    void AddFile(const std::string& name, std::uint32_t start, std::uint32_t end) override;

private:
    struct OrderedFile
    {
        std::string name;
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        bool created = false; // opened once already: later opens keep the bytes
    };

    bool PrepareFiles();
    bool OpenOutput(size_t index);
    void CloseOutput();
    void ReleaseEntryLock(File& lock, const std::string& lockPath, const std::string& entryFolder,
                          bool madeFolder);

    std::shared_ptr<CachingManager> m_Manager;
    File m_Output;
    File m_Lock;
    // Index into m_Files of the open output, -1 when none.
    long m_Writing = -1;
    std::string m_WritingName;
    std::string m_TemporaryName;   // "Temp/<32 hex>"
    std::string m_TemporaryFolder; // its path, empty when it could not be made
    std::string m_CacheName;
    std::string m_EntryName;
    std::int64_t m_Expiry = 0;
    std::int64_t m_BytesWritten = 0;
    // The directory's files in data order: files that share a decoded step
    // are written one after the other in the order their bytes come.
    std::vector<OrderedFile> m_Files;
    bool m_FilesPrepared = false;
    bool m_Completed = false;
};
