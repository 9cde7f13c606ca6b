// libFuzzer entry: random bytes read as an input script (see
// InputScriptFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/InputScriptFuzzInput.h"

QUELT_FUZZER_ENTRY(RunInputScriptFuzzInput)
