// libFuzzer entry: random bytes through the binary reader (see
// BinaryReadFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/BinaryReadFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunBinaryReadFuzzInput)
