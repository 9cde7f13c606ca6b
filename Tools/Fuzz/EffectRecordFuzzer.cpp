// libFuzzer entry: random bytes read into trail renderers, halos and the
// halo manager (see EffectRecordFuzzInput.h). Built with -DQUELT_FUZZ=ON and
// clang.

#include "Tools/Fuzz/EffectRecordFuzzInput.h"
#include "Tools/Fuzz/FuzzerEntry.h"

QUELT_FUZZER_ENTRY(RunEffectRecordFuzzInput)
