// libFuzzer entry: random bytes read as a file record (see
// FileRecordFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FileRecordFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunFileRecordFuzzInput)
