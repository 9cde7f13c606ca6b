// libFuzzer entry: random bytes read as a saved preferences file (see
// PreferenceFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/PreferenceFileFuzzInput.h"

QUELT_FUZZER_ENTRY(RunPreferenceFileFuzzInput)
