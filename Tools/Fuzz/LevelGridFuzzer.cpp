// libFuzzer entry: random text read as a level file and as a level order (see
// LevelGridFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/LevelGridFuzzInput.h"

QUELT_FUZZER_ENTRY(RunLevelGridFuzzInput)
