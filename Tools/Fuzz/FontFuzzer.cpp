// libFuzzer entry: random bytes read as a Font record, asked every layout
// question and laid out (see FontFuzzInput.h). Built with -DQUELT_FUZZ=ON and
// clang.

#include "Tools/Fuzz/FontFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunFontFuzzInput)
