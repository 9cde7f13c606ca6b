/*
 * Checks the one-call SHA-256 function against known digests, written as lowercase hexadecimal
 * text so that a mismatch is readable.
 */
#include "Runtime/Utilities/SHA256.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Writes the high four bits of a byte first, so 0xBA becomes "ba" and a digest of 32 bytes gives
// 64 characters.
std::string HexOf(const SHA256Digest& digest)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest)
    {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

// The standard's examples, and the lengths around the padding's edges (55
// bytes still fit the length into the last block, 56 need another; 64 is a
// whole block).
TEST(SHA256, DigestsMatchTheKnownValues)
{
    struct Case
    {
        std::string message;
        const char* digest;
    };
    // Padding adds one marker byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly,
    // while 56 + 9 spills over. The million bytes make 15625 whole blocks, so their padding takes
    // a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(HexOf(ComputeSHA256(c.message.data(), c.message.size())), c.digest);
    }
}

TEST(SHA256, NoBytesHashLikeTheEmptyMessage)
{
    // A null pointer is accepted when the length is zero.
    EXPECT_EQ(ComputeSHA256(nullptr, 0), ComputeSHA256("", 0));
}
} // namespace
