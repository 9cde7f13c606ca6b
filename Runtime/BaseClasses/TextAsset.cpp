/*
 * Holds a text asset's content and the UTF-8 check that guards it. SetScriptText passes new text
 * through IsValidUTF8 and stores either the whole text or a reduced copy, and Transfer reads or
 * writes the result with the path.
 */
#include "Runtime/BaseClasses/TextAsset.h"

#include "Runtime/Serialize/SerializeUtility.h"

TextAsset::TextAsset(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode) {}

bool TextAsset::SetScriptText(const std::string& text, bool keepBytes)
{
    if (keepBytes || IsValidUTF8(text.data(), text.size()))
    {
        m_Script = text;
    }
    else
    {
        m_Script.clear();
        // The cast to unsigned matters: where char is signed, bytes from 0x80 up are negative and
        // would pass the comparison. The bytes 63 61 66 E9 fail the check and are stored as 63 61
        // 66.
        for (char c : text)
        {
            const unsigned char byte = static_cast<unsigned char>(c);
            if (byte <= 126)
                m_Script.push_back(c);
        }
    }
    SetDirty();
    return true;
}

bool IsValidUTF8(const char* data, std::size_t length)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        std::size_t extra;
        unsigned cp;
        unsigned minimum;
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            cp = c & 0x1F;
            minimum = 0x80;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            cp = c & 0x0F;
            minimum = 0x800;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            cp = c & 0x07;
            minimum = 0x10000;
        }
        else
        {
            return false;
        }
        // Written as a subtraction because i < length holds here, so nothing can wrap. A
        // three-byte lead with two bytes left gives 2 <= 2 and fails.
        if (length - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong forms by value: C0 80 decodes to 0, below the two-byte minimum of 0x80.
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

template <class TransferFunction> void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Script, "m_Script", kTransferInternalField);
    transfer.Transfer(m_PathName, "m_PathName", kTransferInternalField);
}

IMPLEMENT_CLASS(TextAsset)
IMPLEMENT_OBJECT_SERIALIZE(TextAsset)
