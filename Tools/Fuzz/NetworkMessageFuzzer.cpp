// libFuzzer entry: random bytes read as a packet from a peer (see
// NetworkMessageFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/NetworkMessageFuzzInput.h"

QUELT_FUZZER_ENTRY(RunNetworkMessageFuzzInput)
