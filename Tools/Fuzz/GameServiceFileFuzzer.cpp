// libFuzzer entry: random bytes read as the game service's file (see
// GameServiceFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/GameServiceFileFuzzInput.h"

QUELT_FUZZER_ENTRY(RunGameServiceFileFuzzInput)
