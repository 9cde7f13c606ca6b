#pragma once
// Runs a fuzz target's committed corpus through the code the fuzzer runs, so
// every build checks the inputs the fuzzer found.

#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/TestSupport/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

// Calls run(bytes, size) for every file of Tools/Fuzz/corpus/<target>.
template <class Run> void RunFuzzCorpus(const char* target, Run run)
{
    const std::string folder = TestSourcePath(std::string("Tools/Fuzz/corpus/") + target);
    std::set<std::string> files;
    ASSERT_TRUE(GetFolderContentsAtPath(folder, files)) << folder;
    ASSERT_FALSE(files.empty()) << folder;
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        std::string bytes;
        ASSERT_TRUE(ReadStringFromFile(&bytes, path));
        run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}
