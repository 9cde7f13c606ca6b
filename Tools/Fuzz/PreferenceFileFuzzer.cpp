// libFuzzer entry: random bytes read as a saved preferences file (see
// PreferenceFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/PreferenceFileFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunPreferenceFileFuzzInput)
