#pragma once
// Lays out serialized files from live objects, in the format the player's
// SerializedFile reads. Each object is given a file (a path relative to the
// data folder: "mainData", "level0", "sharedassets0.assets") and a path ID in
// it; its bytes come from its class's binary write transfer. References
// between objects become (file ID, path ID) pairs: 0 for the same file, k for
// the k-th external reference, which the writer adds in the order the files
// are first referred to.
//
//   SerializedFileWriter writer;
//   writer.AddObject("sharedassets0.assets", texture);      // path ID 1
//   writer.AddObject("level0", renderer);                   // refers to texture
//   writer.WriteDataFolder("/path/to/Data");                // writes both files
//
// A reference to an object that is not added resolves, in this order, through
// AddExternalObject, through the persistent manager (a loaded file object
// keeps its file and path ID), or is stored as null with a warning.
//
// Writing swaps the object layer's reference provider for the duration of a
// file, so it must not run while another thread loads objects. Tools and
// tests link this library; the player does not.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class Object;
class BinaryWriteTransfer;

struct SerializedFileWriteOptions
{
    int formatVersion = 8; // 2 to 8; the fields of each version as the reader expects them
    std::string engineVersion = "3.0.0f5";
    int buildTarget = 9;
    bool longObjectIDs = false; // 8-byte path IDs (version 7 and up)
    std::string userInformation;
};

class SerializedFileWriter
{
public:
    SerializedFileWriter();
    ~SerializedFileWriter();
    SerializedFileWriter(const SerializedFileWriter&) = delete;
    SerializedFileWriter& operator=(const SerializedFileWriter&) = delete;

    // Puts the object into the file under pathID (0: one more than the
    // file's largest path ID so far, starting at 1). Returns the path ID, or
    // 0 (reported) when the object is null or already added, the path ID is
    // taken or the path is not a plain relative path.
    int AddObject(const std::string& filePath, Object* object, int pathID = 0);
    // References to instanceID are written as (filePath, pathID) although the
    // object is not written here (it lives in a file written elsewhere).
    bool AddExternalObject(int instanceID, const std::string& filePath, int pathID);
    void SetOptions(const std::string& filePath, const SerializedFileWriteOptions& options);
    // Fields that follow the added object's own in its bytes: a script
    // object's fields written without the scripting runtime. References in
    // them resolve like the object's own.
    void SetTrailingFields(int instanceID, std::function<void(BinaryWriteTransfer&)> write);

    // Where an added or external object goes; false when unknown.
    bool FindObject(int instanceID, std::string* filePath, int* pathID) const;
    // The files that have objects, in path order.
    std::vector<std::string> GetFilePaths() const;

    // The complete bytes of one file. False (reported) for a file without objects.
    bool WriteFileToMemory(const std::string& filePath, std::vector<std::uint8_t>& out);
    // Writes every file with objects under folder (creating subfolders); each
    // file is replaced as a whole. False (reported) when any write failed.
    bool WriteDataFolder(const std::string& folder);

private:
    struct Place
    {
        std::string filePath;
        int pathID = 0;
    };
    struct FileContent
    {
        std::map<int, Object*> objects; // by path ID
        SerializedFileWriteOptions options;
    };

    friend class WriterReferenceProvider;
    // The (local file ID, path ID) of a reference from file `from`; appends
    // to externals when the target lives in a file not referred to yet.
    void ResolveReference(const std::string& from, int instanceID, std::vector<std::string>& externals,
                          int& localFileID, int& pathID);

    std::map<std::string, FileContent> m_Files;
    std::map<int, Place> m_Places;                                             // instance ID -> place
    std::map<int, std::function<void(BinaryWriteTransfer&)>> m_TrailingFields; // by instance ID
};
