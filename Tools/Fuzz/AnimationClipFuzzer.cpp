// libFuzzer entry: random bytes read as an animation clip (see
// AnimationClipFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/AnimationClipFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunAnimationClipFuzzInput)
