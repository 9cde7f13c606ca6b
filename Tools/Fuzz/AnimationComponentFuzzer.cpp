// libFuzzer entry: random bytes read as an animation component or the
// animation manager (see AnimationComponentFuzzInput.h). Built with
// -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/AnimationComponentFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunAnimationComponentFuzzInput)
