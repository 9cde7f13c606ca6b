// libFuzzer entry: random bytes given to the networking kit's RPC packet
// handler (see RakPeerPacketFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/RakPeerPacketFuzzInput.h"

QUELT_FUZZER_ENTRY(RunRakPeerPacketFuzzInput)
