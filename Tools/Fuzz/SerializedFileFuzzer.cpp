// libFuzzer entry: random serialized files opened by the persistent manager
// (see SerializedFileFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/SerializedFileFuzzInput.h"

QUELT_FUZZER_ENTRY(RunSerializedFileFuzzInput)
