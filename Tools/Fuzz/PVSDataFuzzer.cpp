// libFuzzer entry: random occlusion data through the decoder and its
// queries (see PVSDataFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/PVSDataFuzzInput.h"

QUELT_FUZZER_ENTRY(RunPVSDataFuzzInput)
