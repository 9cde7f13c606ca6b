// libFuzzer entry: random bits read as compact view IDs (see
// ViewIDUnpackFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/ViewIDUnpackFuzzInput.h"

QUELT_FUZZER_ENTRY(RunViewIDUnpackFuzzInput)
