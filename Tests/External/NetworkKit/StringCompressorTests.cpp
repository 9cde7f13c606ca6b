// The string compressor: round trips, the 4096-character bound on both sides,
// and refusals that copy nothing from outside the stream.

#include "External/NetworkKit/StringCompressor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using RakNet::BitStream;
using RakNet::StringCompressor;

namespace
{
const StringCompressor& Compressor()
{
    return StringCompressor::Instance();
}

// The string is written from bit 1 and read back from there, so both directions run off the byte
// boundary. When bits is given it receives the length of the string alone, without the leading
// bit.
std::string RoundTrip(const std::string& text, int maxChars, std::uint32_t* bits = nullptr)
{
    BitStream out;
    out.Write1(); // not byte-aligned
    Compressor().EncodeString(text.c_str(), maxChars, out);
    if (bits != nullptr)
        *bits = out.GetNumberOfBitsUsed() - 1;
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    in.IgnoreBits(1);
    // A non-empty start exposes a decoder that returns true without writing, which the empty-text
    // case would otherwise let through.
    std::string decoded = "unchanged";
    EXPECT_TRUE(Compressor().DecodeString(decoded, maxChars, in)) << text.substr(0, 20);
    return decoded;
}
} // namespace

TEST(StringCompressorTest, TextRoundTripsWithinItsBound)
{
    // maxChars counts the terminator, so a bound of 4 keeps three characters of "abcdef". In the
    // last row a bound of 6 leaves five bytes: the first three-byte character fits, the second
    // does not and is dropped whole.
    struct Case
    {
        std::string text;
        int maxChars;
        std::string expected;
    } cases[] = {
        {"", 4096, ""},
        {"hello, world", 4096, "hello, world"},
        {"gr\xc3\xbc\xc3\x9f dich \xe2\x82\xac", 4096, "gr\xc3\xbc\xc3\x9f dich \xe2\x82\xac"},
        {std::string(4095, 'a'), 4096, std::string(4095, 'a')},
        {std::string(5000, 'b'), 4096, std::string(4095, 'b')},
        {"abcdef", 4, "abc"},
        // "a" then a two-byte character that would be cut in half: it goes whole.
        {"a\xc3\xa9z", 3, "a"},
        {"\xe2\x82\xac\xe2\x82\xac", 6, "\xe2\x82\xac"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.text, c.maxChars), c.expected)
            << c.text.substr(0, 20) << " bound " << c.maxChars;
}

TEST(StringCompressorTest, PlainTextTakesSevenBitsACharacter)
{
    std::uint32_t bits = 0;
    RoundTrip("abcdefgh", 4096, &bits);
    EXPECT_EQ(bits, 16u + 1u + 8u * 7u);
    RoundTrip("\xc3\xa9", 4096, &bits);
    // Bytes above 0x7f do not fit in seven bits, so this text travels at eight bits a byte: 33
    // bits in all.
    EXPECT_EQ(bits, 16u + 1u + 2u * 8u);
}

// Counts at or past the bound, or longer than the stream, are refused before
// anything is copied; the read position stays where it was.
TEST(StringCompressorTest, DecodingRefusesCountsItCannotHonour)
{
    // The short payloads stay short even with the padding of the last byte: 17 header bits and 86
    // bytes fill 89 bytes, leaving 695 bits where 100 seven-bit characters need 700.
    struct Case
    {
        const char* name;
        std::uint16_t count;
        bool sevenBit;
        // A negative value writes a single byte instead of the 17-bit header.
        int payloadBytes;
        int maxChars;
    } cases[] = {
        {"count at the bound", 4096, false, 4096, 4096},
        {"count past the stream", 100, false, 99, 4096},
        {"seven-bit count past the stream", 100, true, 86, 4096},
        {"largest count, nothing after it", 0xffff, false, 0, 0x10000},
        {"header cut short", 0, false, -1, 4096},
    };
    for (const Case& c : cases)
    {
        BitStream out;
        if (c.payloadBytes >= 0)
        {
            out.Write(c.count);
            out.WriteBit(c.sevenBit);
            for (int i = 0; i < c.payloadBytes; ++i)
                out.Write<std::uint8_t>('x');
        }
        else
        {
            out.Write<std::uint8_t>(0);
        }
        BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
        std::string text = "unchanged";
        EXPECT_FALSE(Compressor().DecodeString(text, c.maxChars, in)) << c.name;
        EXPECT_EQ(text, "") << c.name;
        EXPECT_EQ(in.GetReadOffset(), 0u) << c.name;
    }

    BitStream out;
    Compressor().EncodeString("abc", 4096, out);
    BitStream in(out.GetData(), out.GetNumberOfBytesUsed());
    // No terminator to begin with, so the empty string seen after the refusal must come from the
    // decoder.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(Compressor().DecodeString(buffer, 4, in, 1)) << "an unknown language";
    EXPECT_STREQ(buffer, "");
    // The same stream serves all three calls; the last one succeeds only because the refusals did
    // not move the read position.
    EXPECT_FALSE(Compressor().DecodeString(buffer, 3, in)) << "no room for the terminator";
    EXPECT_TRUE(Compressor().DecodeString(buffer, 4, in));
    EXPECT_STREQ(buffer, "abc");

    // An unknown language or a zero bound writes nothing at all, not even a count.
    BitStream nothing;
    Compressor().EncodeString("abc", 4096, nothing, 2);
    Compressor().EncodeString("abc", 0, nothing);
    EXPECT_EQ(nothing.GetNumberOfBitsUsed(), 0u);
}
