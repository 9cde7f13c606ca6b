// libFuzzer entry: random web-data files through the web stream, into memory
// and into the disk cache (see WebStreamFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/WebStreamFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunWebStreamFuzzInput)
