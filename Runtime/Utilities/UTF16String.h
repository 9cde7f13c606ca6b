#pragma once
// A view of 16-bit text. Borrowed text (from a managed string) is only valid
// while its owner lives; an owning copy holds its own characters.

#include <cstdint>
#include <string>
#include <vector>

class UTF16String
{
public:
    UTF16String() = default;
    // Borrows length characters at chars; no copy is made. Null or an empty
    // length gives no characters.
    UTF16String(const uint16_t* chars, int length);
    // An owning copy of other's characters (none for an empty source).
    static UTF16String Copy(const UTF16String& other);

    UTF16String(UTF16String&& other) noexcept;
    UTF16String& operator=(UTF16String&& other) noexcept;
    UTF16String(const UTF16String&) = delete;
    UTF16String& operator=(const UTF16String&) = delete;
    ~UTF16String();

    const uint16_t* text = nullptr;
    int length = 0;
    bool owns = false;

private:
    void Release();
};

// UTF-8 to UTF-16 in the lenient mode of the Unicode consortium's published
// converter: code points above U+FFFF become surrogate pairs, surrogate values
// and values above U+10FFFF become U+FFFD. An illegal sequence empties out and
// returns false; a sequence cut short by the end keeps the units converted so
// far and returns true.
bool ConvertUTF8ToUTF16String(const std::string& utf8, std::vector<uint16_t>& out);
