// libFuzzer entry: random bytes read as a method body (see CILBodyFuzzInput.h).
// Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/CILBodyFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunCILBodyFuzzInput)
