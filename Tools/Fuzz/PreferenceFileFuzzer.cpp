// libFuzzer entry: random bytes read as a saved preferences file (see
// PreferenceFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/PreferenceFileFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    return RunPreferenceFileFuzzInput(data, size);
}
