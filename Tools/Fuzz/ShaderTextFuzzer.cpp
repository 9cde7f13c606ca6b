// libFuzzer entry: random bytes read as ShaderLab text (see
// ShaderTextFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/ShaderTextFuzzInput.h"

QUELT_FUZZER_ENTRY(RunShaderTextFuzzInput)
