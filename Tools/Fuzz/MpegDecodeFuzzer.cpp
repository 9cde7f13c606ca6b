// libFuzzer entry: random bytes decoded as an MPEG audio file (see
// MpegDecodeFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/MpegDecodeFuzzInput.h"

QUELT_FUZZER_ENTRY(RunMpegDecodeFuzzInput)
