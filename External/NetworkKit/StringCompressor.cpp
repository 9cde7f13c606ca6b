/*
 * Turns text into a length-prefixed run of 7-bit or 8-bit characters in a BitStream, and back. The
 * encoder cuts the text and scans it for its character width first, so that the count and the
 * width bit can precede the bytes they describe. The decoder reads in the same order and checks
 * both before it fills the output; the buffer overload goes through the string one.
 */
#include "External/NetworkKit/StringCompressor.h"

#include <cstring>

namespace RakNet
{
namespace
{
constexpr int kLanguageDefault = 0;
// The 16-bit count can say no more than this.
constexpr std::uint32_t kLargestCount = 0xffff;

// The length of text cut to at most limit bytes without splitting a UTF-8
// sequence.
std::uint32_t CutAtCharacter(const char* text, std::uint32_t length, std::uint32_t limit)
{
    if (length <= limit)
        return length;
    // With the bytes 61 C3 A9 and a limit of 2, cut starts on A9, steps back to C3 and 1 is
    // returned: the two-byte character is dropped whole.
    std::uint32_t cut = limit;
    // Step back over continuation bytes (10xxxxxx) to the lead byte, which
    // starts the character that no longer fits.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        --cut;
    return cut;
}
} // namespace

StringCompressor& StringCompressor::Instance()
{
    static StringCompressor s_Instance;
    return s_Instance;
}

void StringCompressor::EncodeString(const char* input, int maxChars, BitStream& output, int languageID) const
{
    if (languageID != kLanguageDefault || maxChars < 1)
        return;
    if (input == nullptr)
        input = "";
    std::uint32_t limit = static_cast<std::uint32_t>(maxChars - 1);
    // Capped before the cut, so the cast to 16 bits below loses nothing and the count matches the
    // bytes after it.
    if (limit > kLargestCount)
        limit = kLargestCount;
    const std::uint32_t length = CutAtCharacter(input, static_cast<std::uint32_t>(std::strlen(input)), limit);
    bool sevenBit = true;
    for (std::uint32_t i = 0; i < length && sevenBit; ++i)
        sevenBit = static_cast<unsigned char>(input[i]) < 0x80;
    output.Write(static_cast<std::uint16_t>(length));
    output.WriteBit(sevenBit);
    if (!sevenBit)
    {
        output.WriteBytes(input, length);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i)
    {
        const std::uint8_t byte = static_cast<std::uint8_t>(input[i]);
        output.WriteBits(&byte, 7);
    }
}

bool StringCompressor::DecodeString(std::string& output, int maxChars, BitStream& input, int languageID) const
{
    output.clear();
    if (languageID != kLanguageDefault || maxChars < 1)
        return false;
    const std::uint32_t start = input.GetReadOffset();
    std::uint16_t length = 0;
    bool sevenBit = false;
    // With maxChars 6 a count of 5 passes and 6 is refused, which leaves room for a terminator.
    // Five 7-bit characters need 35 unread bits; this is settled here because the loop below
    // ignores what ReadBits returns.
    if (!input.Read(length) || !input.ReadBit(sevenBit) || length >= static_cast<std::uint32_t>(maxChars) ||
        static_cast<std::uint64_t>(length) * (sevenBit ? 7 : 8) > input.GetNumberOfUnreadBits())
    {
        input.SetReadOffset(start);
        return false;
    }
    output.resize(length);
    for (std::uint32_t i = 0; i < length; ++i)
    {
        std::uint8_t byte = 0;
        input.ReadBits(&byte, sevenBit ? 7 : 8);
        output[i] = static_cast<char>(byte);
    }
    return true;
}

bool StringCompressor::DecodeString(char* output, int maxChars, BitStream& input, int languageID) const
{
    if (output == nullptr || maxChars < 1)
        return false;
    std::string text;
    const bool decoded = DecodeString(text, maxChars, input, languageID);
    // After a failed decode text is empty, so output becomes an empty string.
    std::memcpy(output, text.data(), text.size());
    output[text.size()] = '\0';
    return decoded;
}
} // namespace RakNet
