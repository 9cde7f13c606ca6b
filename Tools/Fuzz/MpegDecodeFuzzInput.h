#pragma once
// What the MPEG decode fuzz target does with one input, shared with the test
// that runs its committed corpus (Tests/External/AudioKit).
//
// Byte 0 is the mode: with bit 1 set the sound is read as a stream (reads
// and seeks back and forth), otherwise decoded whole. The rest is handed to
// the MPEG decoder as a file.

#include "Tools/Fuzz/AudioDecodeFuzzInput.h"

inline int RunMpegDecodeFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<AudioDecoder> decoder;
    if (OpenMpegDecoder(data + 1, size - 1, decoder) == FMOD_OK)
        ReadFuzzedSound(*decoder, (data[0] & 2) != 0);
    return 0;
}
