// libFuzzer entry: random bytes read into the settings managers (see
// SettingsReadFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/SettingsReadFuzzInput.h"

QUELT_FUZZER_ENTRY(RunSettingsReadFuzzInput)
