// libFuzzer entry: random bytes read as network state by the state packer
// (see StatePackerFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/StatePackerFuzzInput.h"

QUELT_FUZZER_ENTRY(RunStatePackerFuzzInput)
