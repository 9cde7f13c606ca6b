/*
 * Holds 16-bit text either borrowed or owned, and converts UTF-8 into UTF-16 units. The owns flag
 * alone decides whether Release frees the characters, so moves hand it over together with the
 * pointer and length. The conversion takes one sequence at a time: the lead byte gives the length,
 * IsLegalUTF8 checks the bytes, and then they are summed into a code point and written as one or
 * two units.
 */
#include "Runtime/Utilities/UTF16String.h"

#include <cstring>
#include <utility>

UTF16String::UTF16String(const uint16_t* chars, int len)
{
    if (chars != nullptr && len > 0)
    {
        text = chars;
        length = len;
    }
}

UTF16String UTF16String::Copy(const UTF16String& other)
{
    UTF16String r;
    if (other.text == nullptr || other.length <= 0)
        return r;
    uint16_t* copy = new uint16_t[static_cast<size_t>(other.length)];
    std::memcpy(copy, other.text, static_cast<size_t>(other.length) * 2);
    r.text = copy;
    r.length = other.length;
    r.owns = true;
    return r;
}

// The source is left empty and not owning, so its destructor does not free the text a second time.
UTF16String::UTF16String(UTF16String&& other) noexcept
    : text(std::exchange(other.text, nullptr)), length(std::exchange(other.length, 0)),
      owns(std::exchange(other.owns, false))
{
}

UTF16String& UTF16String::operator=(UTF16String&& other) noexcept
{
    // Without this test, moving an object onto itself would free its own text in Release.
    if (this != &other)
    {
        Release();
        text = std::exchange(other.text, nullptr);
        length = std::exchange(other.length, 0);
        owns = std::exchange(other.owns, false);
    }
    return *this;
}

UTF16String::~UTF16String()
{
    Release();
}

void UTF16String::Release()
{
    if (owns)
        delete[] text;
    text = nullptr;
    length = 0;
    owns = false;
}

namespace
{
// Trailing bytes announced by a lead byte; continuation bytes as leads get 0
// and are then rejected by IsLegalUTF8.
int TrailingBytes(unsigned char lead)
{
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// What the marker bits of lead and continuation bytes add to the sum, by number of trailing bytes.
// For C3 A9 the sum is (0xC3 << 6) + 0xA9 = 0x3169; less 0x3080 it is 0xE9.
const uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                      0x03C82080u, 0xFA082080u, 0x82082080u};

bool IsLegalUTF8(const unsigned char* source, int length)
{
    if (length < 1 || length > 4)
        return false;
    // Continuation bytes, checked from the last one back to the second.
    for (int i = length - 1; i >= 1; --i)
    {
        unsigned char a = source[i];
        if (a < 0x80 || a > 0xBF)
            return false;
    }
    if (length >= 2)
    {
        unsigned char a = source[1];
        // The second byte has a narrower range after four leads: E0 and F0 would otherwise allow
        // overlong forms, ED surrogates, and F4 values above U+10FFFF.
        switch (source[0])
        {
        case 0xE0:
            if (a < 0xA0)
                return false;
            break;
        case 0xED:
            if (a > 0x9F)
                return false;
            break;
        case 0xF0:
            if (a < 0x90)
                return false;
            break;
        case 0xF4:
            if (a > 0x8F)
                return false;
            break;
        default:
            break;
        }
    }
    if (source[0] >= 0x80 && source[0] < 0xC2)
        return false;
    return source[0] <= 0xF4;
}
} // namespace

bool ConvertUTF8ToUTF16String(const std::string& utf8, std::vector<uint16_t>& out)
{
    // One unit per byte is always enough, since even a four-byte sequence gives only two units;
    // the vector is cut to the real count at the end.
    out.resize(utf8.size());
    const unsigned char* src = reinterpret_cast<const unsigned char*>(utf8.data());
    const unsigned char* end = src + utf8.size();
    size_t produced = 0;
    while (src < end)
    {
        int extra = TrailingBytes(*src);
        // This comes before the legality check, which would read past the end. A three-byte lead
        // with two bytes left has extra 2 >= 2 and stops here.
        if (extra >= end - src)
            break; // cut short: keep what was converted
        if (!IsLegalUTF8(src, extra + 1))
        {
            out.clear();
            return false;
        }
        uint32_t ch = 0;
        for (int i = 0; i <= extra; ++i)
        {
            ch += *src++;
            if (i < extra)
                ch <<= 6;
        }
        ch -= kOffsetsFromUTF8[extra];
        if (ch <= 0xFFFF)
        {
            out[produced++] = (ch >= 0xD800 && ch <= 0xDFFF) ? 0xFFFD : static_cast<uint16_t>(ch);
        }
        else if (ch > 0x10FFFF)
        {
            out[produced++] = 0xFFFD;
        }
        else
        {
            // For U+1F600 the rest is 0xF600: its upper ten bits give D83D, its lower ten DE00.
            ch -= 0x10000;
            out[produced++] = static_cast<uint16_t>((ch >> 10) + 0xD800);
            out[produced++] = static_cast<uint16_t>((ch & 0x3FF) + 0xDC00);
        }
    }
    out.resize(produced);
    return true;
}
