// libFuzzer entry: random bytes read as a Texture2D record and uploaded (see
// Texture2DFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/Texture2DFuzzInput.h"

QUELT_FUZZER_ENTRY(RunTexture2DFuzzInput)
