// libFuzzer entry: random bytes as the received part of an Ogg Vorbis
// download (see OggVorbisHeaderFuzzInput.h). Built with -DQUELT_FUZZ=ON and clang.

#include "Tools/Fuzz/FuzzerEntry.h"
#include "Tools/Fuzz/OggVorbisHeaderFuzzInput.h"

QUELT_FUZZER_ENTRY(RunOggVorbisHeaderFuzzInput)
