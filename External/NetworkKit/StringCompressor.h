#pragma once
// The networking kit's string compressor: text in a bit stream, in a format
// of our own. An encoded string is a 16-bit byte count (network order), one
// bit that says whether every byte is below 128, and then the bytes, seven
// bits each when that bit is set and eight otherwise; English text takes an
// eighth less than its bytes. Language 0 is the only language.
//
// A string is bounded by maxChars, counting its terminator (4096 for remote
// procedure call arguments): the encoder writes at most maxChars - 1 bytes,
// cut back to the last whole UTF-8 character; the decoder refuses a count of
// maxChars or more and a count the stream cannot hold before it copies
// anything, and on failure leaves the read position where it was.
//
//   StringCompressor::Instance().EncodeString("hello", 4096, stream);
//   std::string text;
//   bool ok = StringCompressor::Instance().DecodeString(text, 4096, stream);

#include "External/NetworkKit/BitStream.h"

#include <cstdint>
#include <string>

namespace RakNet
{
class StringCompressor
{
public:
    static constexpr int kMaxCharsDefault = 4096;

    static StringCompressor& Instance();

    // Writes nothing for an unknown language or a bound below 1.
    void EncodeString(const char* input, int maxChars, BitStream& output, int languageID = 0) const;
    // output receives the text (empty on failure).
    bool DecodeString(std::string& output, int maxChars, BitStream& input, int languageID = 0) const;
    // The same into a buffer of maxChars bytes, always terminated when
    // maxChars is at least 1.
    bool DecodeString(char* output, int maxChars, BitStream& input, int languageID = 0) const;
};
} // namespace RakNet
