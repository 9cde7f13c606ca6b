#pragma once
// For tests that load the running player's data folder record
// (GetDataFolderRecord): when it goes, the record covers nothing again, as at
// the start of the process.

#include "Runtime/Serialize/FileRecord.h"

struct DataFolderRecordReset
{
    DataFolderRecordReset() = default;
    DataFolderRecordReset(const DataFolderRecordReset&) = delete;
    DataFolderRecordReset& operator=(const DataFolderRecordReset&) = delete;
    ~DataFolderRecordReset() { GetDataFolderRecord().Clear(); }
};
