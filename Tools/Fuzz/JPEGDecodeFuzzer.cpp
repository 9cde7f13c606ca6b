// libFuzzer entry: random bytes decoded as a JPEG file (see ImageDecodeFuzzInput.h).
// Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/ImageDecodeFuzzInput.h"

QUELT_FUZZER_ENTRY(RunJPEGDecodeFuzzInput)
