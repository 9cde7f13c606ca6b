// libFuzzer entry: random serialized files opened by the persistent manager
// (see SerializedFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/SerializedFileFuzzInput.h"

#include "Runtime/Utilities/LogAssert.h"

namespace
{
void DropConsole(const char*, void*) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Corrupt inputs report errors by the thousand; keep the output readable.
    SetConsoleSink(&DropConsole, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    return RunSerializedFileFuzzInput(data, size);
}
