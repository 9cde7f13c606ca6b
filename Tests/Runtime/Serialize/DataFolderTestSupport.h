#pragma once
// A fresh data folder as the current directory, with a persistent manager
// over it, for the serialized-file and persistent-manager tests.

#include "Tests/Runtime/Serialize/SerializedFileTestClasses.h"
#include "Tests/TestSupport/DataFolderFixture.h"

// The data folder with the serialized-file test classes registered.
class DataFolderTest : public DataFolderFixture
{
protected:
    void SetUp() override
    {
        RegisterSerializedFileTestClasses();
        DataFolderFixture::SetUp();
    }
};
