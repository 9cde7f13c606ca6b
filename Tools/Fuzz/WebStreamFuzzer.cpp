// libFuzzer entry: random web-data files through the web stream, into memory
// and into the disk cache (see WebStreamFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/WebStreamFuzzInput.h"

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
    return RunWebStreamFuzzInput(data, size);
}
