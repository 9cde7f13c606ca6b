#pragma once
// What the font fuzz target does with one input, shared with the test that
// runs the committed corpus (Tests/Runtime/Filters/Misc).
//
// Input: the bytes of one Font record as its binary read takes them. The
// font answers every question the layout asks (glyph indices, advances,
// render information, kerning, line spacing, texel size) and lays a text out
// with word wrap, tabs and every anchor. A read without error writes and
// reads back. Any other outcome is fine as long as it does not crash, hang,
// leak or touch memory it should not.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline int RunFontFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    RegisterAllClassesOnce();
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(ClassID_Font, data, static_cast<int>(size), object);
    Font& font = *static_cast<Font*>(object);
    if (clean && !WritesAndReadsBack(font, false))
        std::abort();
    const int codes[] = {0, 9, 10, 32, 'A', 'a', 127, 200, 255, 256, 300, 0xFFFF};
    float sink = 0.0f;
    for (int code : codes)
    {
        Rectf vert, uv;
        bool flipped = false;
        font.GetCharacterRenderInfo(code, 0, 0, vert, uv, flipped);
        sink += font.GetCharacterWidth(code, 0, 0) + vert.x + uv.y;
        float kerning = 0.0f;
        if (font.GetKerning(static_cast<std::uint16_t>(code), 'A', kerning))
            sink += kerning;
    }
    sink += font.GetLineSpacing(0) + font.GetLineSpacing(24) + font.GetTexelSize() + font.GetTabWidth();
    static_cast<void>(sink);

    const std::uint16_t text[] = {'A', 'V', ' ', 'a',   '\t', 0xC8, '\n', 'W',
                                  'W', 'W', ' ', 0x141, 'x',  ' ',  ' '};
    const int length = static_cast<int>(sizeof(text) / sizeof(text[0]));
    for (int anchor = 0; anchor <= 9; ++anchor)
    {
        TextMeshGenerator2* layout = TextMeshGenerator2::Get(
            text, length, &font, anchor, anchor % 2 ? 12.0f : 0.0f, anchor == 3 ? 0.0f : 16.0f, 0, 0);
        if (layout != nullptr)
            layout->GetCursorIndexAtPosition(Rectf(0, 0, 50, 50), Vector2f(10, 10));
    }
    TextMeshGenerator2::ClearCache();
    DeleteObject(object);
    return 0;
}

// A bitmap font with duplicate and high glyphs and kerning pairs, a grid font
// with per-character advances, and a dynamic font.
inline std::vector<std::vector<std::uint8_t>> MakeFontFuzzSeeds()
{
    RegisterAllClassesOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    Font* font = static_cast<Font*>(Object::CreateByClassID(ClassID_Font, 0, nullptr, kCreateObjectDefault));
    font->SetDefaultValues();
    font->m_GridFont = false;
    font->m_LineSpacing = 12.0f;
    font->m_FontSize = 12;
    for (std::uint32_t index : {65u, 86u, 87u, 65u, 300u, 300u, 0xFFFFFFFFu})
    {
        CharacterInfo info;
        info.index = index;
        info.uv = Rectf(0.1f, 0.2f, 0.05f, 0.1f);
        info.vert = Rectf(0.0f, -1.0f, 6.0f, -10.0f);
        info.width = 8.0f;
        font->m_CharacterRects.push_back(info);
    }
    font->m_KerningValues.entries = {{{0xC8, 'V'}, -3.0f}, {{'A', 'V'}, -1.0f}, {{'W', 'W'}, 0.5f}};
    seeds.push_back(WriteObjectToFuzzBytes(*font));

    font->m_GridFont = true;
    font->m_FontCountX = 8;
    font->m_FontCountY = 4;
    font->m_AsciiStartOffset = 32;
    font->m_PerCharacterKerning = {{'i', 0.5f}, {'W', 1.5f}};
    font->m_ConvertCase = Font::kUpperCase;
    seeds.push_back(WriteObjectToFuzzBytes(*font));

    font->m_ConvertCase = Font::kDynamicFont;
    font->m_FontNames = {"Sans"};
    font->m_FontData = {'t', 't', 'f', 0};
    seeds.push_back(WriteObjectToFuzzBytes(*font));
    DeleteObject(font);
    return seeds;
}
