// libFuzzer entry: random bytes read as an audio clip (see
// AudioClipFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/AudioClipFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunAudioClipFuzzInput)
