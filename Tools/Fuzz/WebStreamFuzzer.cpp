// libFuzzer entry: random web-data files through the web stream, into memory
// and into the disk cache (see WebStreamFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/WebStreamFuzzInput.h"

QUELT_FUZZER_ENTRY(RunWebStreamFuzzInput)
