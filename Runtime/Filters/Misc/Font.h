#pragma once
// The font asset: turns character codes into glyph rectangles for the GUI
// text layout and the text meshes.
//
// A grid font (m_GridFont) is a texture of m_FontCountX x m_FontCountY equal
// cells, one glyph a cell, each glyph one unit wide and high. A bitmap font
// describes every glyph with a CharacterInfo record (texture rectangle, quad
// relative to the pen in pixels, advance). A dynamic font (m_ConvertCase -2)
// carries a font file; it is recognised, reported and draws no glyphs.
//
// Counts of a grid font below 1 (bad data) are reported once per load and
// used as 1. A font whose m_FontSize is 0 answers its own line spacing for
// every size.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class Material;
class Texture;

// One glyph of a bitmap font.
struct CharacterInfo
{
    std::uint32_t index = 0xFFFFFFFFu; // -1: the record's position in the list
    Rectf uv;                          // texture rectangle, 0..1
    Rectf vert;                        // quad relative to the pen, pixels, y up
    float width = 0.0f;                // advance in pixels
    int size = 0;
    int style = 0;
    bool flipped = false; // texture rectangle stored rotated

    static const char* GetTypeString() { return "CharacterInfo"; }
    static constexpr bool kTransferHoldsNoReferences = true;
    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The pair kerning table, held in its stored order and searched in it.
struct FontKerningEntry
{
    std::pair<std::uint16_t, std::uint16_t> first; // preceding, current
    float second = 0.0f;

    static const char* GetTypeString() { return "pair"; }
    static constexpr bool kTransferHoldsNoReferences = true;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};
struct FontKerningValues
{
    std::vector<FontKerningEntry> entries;
};
template <> struct SerializeTraits<FontKerningValues> : SerializeTraitsContainer<FontKerningEntry>
{
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction>
    static void Transfer(FontKerningValues& data, TransferFunction& transfer)
    {
        transfer.TransferSTLStyleArray(data.entries);
    }
};

class Font : public NamedObject
{
    REGISTER_DERIVED_CLASS(Font, NamedObject)
    DECLARE_OBJECT_SERIALIZE(Font)
public:
    // m_ConvertCase values.
    enum
    {
        kNoCaseConversion = 0,
        kUpperCase = 1,
        kLowerCase = 2,
        kDynamicFont = -2,
    };
    // The meta flag of m_PerCharacterKerning.
    static constexpr std::uint32_t kTransferPerCharacterKerningMark = 0x40000;

    Font(BaseAllocator* allocator, ObjectCreationMode mode);
    ~Font() override;

    void Awaken(AwakenMode mode) override;
    void SetDefaultValues() override;

    int GetGlyphIndex(int code) const;
    float GetCharacterWidth(int code, int size = 0, int style = 0) const;
    float GetTabWidth() const;
    void GetCharacterRenderInfo(int code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const;
    float GetLineSpacing(int size = 0) const;
    float GetTexelSize() const;
    bool CacheCharactersForText(const std::uint16_t* text, int count, int size, int style);
    // The pair kerning of (preceding, current), or false when there is none.
    bool GetKerning(std::uint16_t preceding, std::uint16_t current, float& value) const;

    bool IsDynamic() const { return m_ConvertCase == kDynamicFont; }
    // The glyph texture: m_Texture, else the default material's "_MainTex".
    Texture* GetGlyphTexture() const;

    // Rebuilds the per-character kerning lookup and the character tables.
    void RebuildLookups();
    bool ResetDynamicTexture();

    // Fields the layout code and the builders read and tests set.
    int m_AsciiStartOffset = 0;
    int m_FontCountX = 16;
    int m_FontCountY = 16;
    float m_Kerning = 1.0f;
    float m_LineSpacing = 0.1f;
    std::vector<std::pair<int, float>> m_PerCharacterKerning;
    int m_ConvertCase = 0;
    PPtr<Material> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    FontKerningValues m_KerningValues;
    bool m_GridFont = true;
    std::vector<char> m_FontData;
    int m_FontSize = 0;
    float m_Ascent = 0.0f;
    std::uint32_t m_DefaultStyle = 0;
    std::vector<std::string> m_FontNames;

    const CharacterInfo& GetAsciiEntry(int index) const { return m_AsciiTable[index & 0xFF]; }
    const std::vector<CharacterInfo>& GetOtherCharacters() const { return m_OtherCharacters; }

private:
    void RebuildKerningLookup();
    void RebuildCharacterTables();
    // The counts a grid font divides by (at least 1).
    int CountX() const { return m_FontCountX < 1 ? 1 : m_FontCountX; }
    int CountY() const { return m_FontCountY < 1 ? 1 : m_FontCountY; }
    // Applies the override rule: a non-dynamic font answers for size and style 0.
    void CheckOverride(int& size, int& style) const;
    const CharacterInfo* FindCharacter(int code, int size, int style) const;

    std::vector<std::pair<int, float>> m_KerningLookup; // by glyph index
    CharacterInfo m_AsciiTable[256];
    std::vector<CharacterInfo> m_OtherCharacters; // by (index, size, style)
    int m_DynamicTextureWidth = 256;
    int m_DynamicTextureHeight = 256;
    struct PackingOrder
    {
        bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const
        {
            const int sa = a.first + a.second, sb = b.first + b.second;
            return sa != sb ? sa < sb : a.first < b.first;
        }
    };
    std::set<std::pair<int, int>, PackingOrder> m_PackingSet;
};

// The built-in "Arial.ttf" font, or null.
Font* GetBuiltinFont();
