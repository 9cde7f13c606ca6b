// libFuzzer entry: random bytes decoded as a sound (see AudioDecodeFuzzInput.h).
// Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/AudioDecodeFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunAudioDecodeFuzzInput)
