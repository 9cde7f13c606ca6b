/*
 * Maps character codes to advances, quads and texture rectangles. GetGlyphIndex turns a code into
 * a glyph index; a grid font computes its cell from that index, other fonts look up a
 * CharacterInfo record. Awaken derives the sorted kerning lookup, the 256-entry table and the
 * sorted remainder from the serialized fields, and the queries read these derived tables. Code
 * that changes m_AsciiStartOffset, m_PerCharacterKerning or m_CharacterRects must call
 * RebuildLookups before it queries again. The pair kerning table is searched where it is stored,
 * so its entries must already be in LessKerning order.
 */
#include "Runtime/Filters/Misc/Font.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kOverrideMessage =
    "Font size and style overrides are only supported for dynamic fonts.";

// The order of m_OtherCharacters: (300, 0, 0) comes before (300, 12, 0), which comes before (300,
// 12, 1). Inserting and searching must both use it, or the binary search misses records.
bool LessCharacter(const CharacterInfo& a, const CharacterInfo& b)
{
    if (a.index != b.index)
        return a.index < b.index;
    if (a.size != b.size)
        return a.size < b.size;
    return a.style < b.style;
}

bool SameCharacter(const CharacterInfo& a, const CharacterInfo& b)
{
    return a.index == b.index && a.size == b.size && a.style == b.style;
}

// The kerning table's order: first, then second, each by its low 8 bits as
// a signed byte.
int KerningKey(std::uint16_t value)
{
    // 0x41 gives 65, but 0xE9 gives -23 and so sorts before it. The high byte plays no part:
    // 0x0141 also gives 65.
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
}

// Two pairs count as equal when neither is less, so pairs that differ only in their high bytes
// match each other.
bool LessKerning(const std::pair<std::uint16_t, std::uint16_t>& a,
                 const std::pair<std::uint16_t, std::uint16_t>& b)
{
    if (KerningKey(a.first) != KerningKey(b.first))
        return KerningKey(a.first) < KerningKey(b.first);
    return KerningKey(a.second) < KerningKey(b.second);
}
} // namespace

template <class TransferFunction> void CharacterInfo::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(2);
    // size, style and flipped are not transferred, so a freshly made record keeps 0, 0 and false
    // for them after reading.
    transfer.TransferWithTypeString(index, "index", "unsigned int");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(width, "width");
}

Font::Font(BaseAllocator* allocator, ObjectCreationMode mode) : NamedObject(allocator, mode)
{
    // The packing set starts with the single position (0, 0), the same state ResetDynamicTexture
    // restores.
    m_PackingSet.insert({0, 0});
}

Font::~Font() = default;

// Resets the serialized fields only; the derived tables keep their old contents until the next
// RebuildLookups.
void Font::SetDefaultValues()
{
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_PerCharacterKerning.clear();
    m_ConvertCase = kNoCaseConversion;
    m_DefaultMaterial = PPtr<Material>();
    m_CharacterRects.clear();
    m_Texture = PPtr<Texture>();
    m_KerningValues.entries.clear();
    m_GridFont = true;
    m_FontData.clear();
    m_FontSize = 0;
    m_Ascent = 0.0f;
    m_DefaultStyle = 0;
    m_FontNames.clear();
}

template <class TransferFunction> void Font::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_FontCountX, "m_FontCountX");
    transfer.Transfer(m_FontCountY, "m_FontCountY");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning", kTransferPerCharacterKerningMark);
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    // The branch depends on m_ConvertCase, which must therefore be transferred before the glyph
    // records: when reading, its value has only just arrived.
    if (m_ConvertCase == kDynamicFont)
    {
        // A dynamic font keeps no stored glyphs: reading drops them, writing
        // writes none.
        std::vector<CharacterInfo> none;
        transfer.Transfer(none, "m_CharacterRects", kTransferInternalField);
    }
    else
    {
        transfer.Transfer(m_CharacterRects, "m_CharacterRects", kTransferInternalField);
    }
    transfer.Transfer(m_Texture, "m_Texture", kTransferInternalField);
    transfer.Transfer(m_KerningValues, "m_KerningValues", kTransferInternalField);
    transfer.Transfer(m_GridFont, "m_GridFont", kTransferInternalField);
    // A one-byte bool and then a byte array of arbitrary length leave the stream unaligned, hence
    // an Align after each.
    transfer.Align();
    transfer.Transfer(m_FontData, "m_FontData", kTransferInternalField);
    transfer.Align();
    // The size is an int in memory but a float in the stream, so it passes through a local that is
    // copied back only when reading: 12.7 becomes 12. The negated comparison below is also true
    // for NaN, which keeps NaN away from the cast, where the result would be undefined.
    float fontSize = static_cast<float>(m_FontSize);
    transfer.Transfer(fontSize, "m_FontSize", kTransferInternalField);
    if constexpr (TransferFunction::IsReading())
    {
        // Truncated toward zero; out-of-range values are clamped.
        if (!(std::fabs(fontSize) < 2147483520.0f))
            m_FontSize = std::isnan(fontSize) ? 0 : (fontSize < 0 ? INT32_MIN : INT32_MAX);
        else
            m_FontSize = static_cast<int>(fontSize);
    }
    transfer.Transfer(m_Ascent, "m_Ascent", kTransferInternalField);
    transfer.TransferWithTypeString(m_DefaultStyle, "m_DefaultStyle", "unsigned int", kTransferInternalField);
    transfer.Transfer(m_FontNames, "m_FontNames", kTransferInternalField);
}

IMPLEMENT_CLASS(Font)
IMPLEMENT_OBJECT_SERIALIZE(Font)

void Font::Awaken(AwakenMode mode)
{
    // Only a report: the fields keep their values, and CountX and CountY supply the 1 wherever the
    // grid is divided.
    if (m_GridFont && (m_FontCountX < 1 || m_FontCountY < 1))
        QUELT_LOG_AT(Format("Font '%s' has a grid of %d x %d cells; counts below 1 are taken as 1", GetName(),
                            m_FontCountX, m_FontCountY),
                     kLogModeError, GetInstanceID());
    // The tables have to be rebuilt before the text meshes refresh, because their layout reads
    // widths and rectangles from them.
    RebuildLookups();
    // Text meshes hold this font's glyph rectangles (loading awakens with
    // bit 0 set and leaves them to their own awaken).
    if ((mode & kAwakenLoadedFromFile) == 0)
        TextMesh::RefreshAll();
    if (IsDynamic())
    {
        if (m_FontNames.empty())
        {
            QUELT_LOG_AT("Font does not contain font names!", kLogModeError, GetInstanceID());
            m_FontNames.push_back("Arial");
        }
        QUELT_LOG_AT("Dynamic Font Rendering is not supported on this platform!", kLogModeError,
                     GetInstanceID());
        // The result is not needed here: even when there is no texture to reset, the call has
        // already emptied the glyph records and tables.
        ResetDynamicTexture();
    }
}

void Font::RebuildLookups()
{
    RebuildKerningLookup();
    RebuildCharacterTables();
}

// Shifts the character codes by m_AsciiStartOffset so that the keys can be compared directly with
// what GetGlyphIndex returns: code 65 with offset 32 is stored under 33. Inserting at the lower
// bound keeps the vector sorted for GetCharacterWidth's binary search.
void Font::RebuildKerningLookup()
{
    m_KerningLookup.clear();
    for (const std::pair<int, float>& entry : m_PerCharacterKerning)
    {
        // Subtracting as unsigned wraps around on extreme values, where signed overflow would be
        // undefined. GetGlyphIndex subtracts the same way, so the keys still agree.
        const std::pair<int, float> key(
            static_cast<int>(static_cast<unsigned>(entry.first) - static_cast<unsigned>(m_AsciiStartOffset)),
            entry.second);
        auto at = std::lower_bound(m_KerningLookup.begin(), m_KerningLookup.end(), key,
                                   [](const auto& a, const auto& b) { return a.first < b.first; });
        if (at != m_KerningLookup.end() && at->first == key.first)
            continue; // the first factor stays
        m_KerningLookup.insert(at, key);
    }
}

// Splits the glyph records into a directly indexed table for plain glyphs 0..255 and a sorted
// vector for the rest. Duplicates resolve differently: the last one wins in the table, the first
// one in the vector.
void Font::RebuildCharacterTables()
{
    // Slots that no record fills keep index 0xFFFFFFFF and width 0, and FindCharacter still
    // returns them.
    for (CharacterInfo& entry : m_AsciiTable)
        entry = CharacterInfo();
    m_OtherCharacters.clear();
    for (std::size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        // A reference, not a copy: the position that replaces 0xFFFFFFFF is written back into
        // m_CharacterRects. The fourth record without an index becomes 3 and keeps that number in
        // later rebuilds, even if records are moved.
        CharacterInfo& info = m_CharacterRects[i];
        if (info.index == 0xFFFFFFFFu)
            info.index = static_cast<std::uint32_t>(i);
        // A record with index 65 and size 12 goes to the sorted vector, since the table has room
        // for only one variant of each index.
        if (info.index <= 255 && info.size == 0 && info.style == 0)
        {
            m_AsciiTable[info.index] = info; // a later entry replaces an earlier one
            continue;
        }
        auto at = std::lower_bound(m_OtherCharacters.begin(), m_OtherCharacters.end(), info, LessCharacter);
        if (at != m_OtherCharacters.end() && SameCharacter(*at, info))
            continue; // the first one stays
        m_OtherCharacters.insert(at, info);
    }
}

// Applies the case conversion, then subtracts m_AsciiStartOffset: with kUpperCase and offset 32,
// 'a' (97) becomes 65 and then 33. Converting first cuts the code to its low byte, read as signed;
// without conversion the whole code is used. A code below the offset gives a negative index.
int Font::GetGlyphIndex(int code) const
{
    int c = code;
    if (m_ConvertCase == kUpperCase || m_ConvertCase == kLowerCase)
    {
        c = static_cast<std::int8_t>(static_cast<std::uint8_t>(code & 0xFF));
        if (m_ConvertCase == kUpperCase && c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        else if (m_ConvertCase == kLowerCase && c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
    }
    return static_cast<int>(static_cast<unsigned>(c) - static_cast<unsigned>(m_AsciiStartOffset));
}

// Normalises a requested size and style in place before FindCharacter is called. With m_FontSize
// 16, a request for size 16 and style 0 becomes (0, 0) silently, while size 24 on a non-dynamic
// font is logged and then becomes (0, 0). The comparison with m_FontSize must come first, or
// asking for the font's own size would be reported as an override.
void Font::CheckOverride(int& size, int& style) const
{
    if (size == m_FontSize)
        size = 0;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        QUELT_LOG_AT(kOverrideMessage, kLogModeError, GetInstanceID());
        size = 0;
        style = 0;
    }
}

// Expects size and style as CheckOverride leaves them. Plain indices 0..255 never give null, only
// a blank entry when the font has no such glyph; other misses give null. The pointer refers into
// the tables and is invalid after the next rebuild.
const CharacterInfo* Font::FindCharacter(int code, int size, int style) const
{
    // A negative index turns into a large unsigned one, so it fails the 0..255 test instead of
    // reading before the table.
    const std::uint32_t index = static_cast<std::uint32_t>(GetGlyphIndex(code));
    if (index <= 255 && size == 0 && style == 0)
        return &m_AsciiTable[index];
    CharacterInfo key;
    key.index = index;
    key.size = size;
    key.style = style;
    auto at = std::lower_bound(m_OtherCharacters.begin(), m_OtherCharacters.end(), key, LessCharacter);
    if (at != m_OtherCharacters.end() && SameCharacter(*at, key))
        return &*at;
    return nullptr;
}

// A grid font ignores size and style: its advance is m_Kerning, multiplied by the character's own
// factor if it has one, so 1.0 with factor 0.5 gives 0.5. Other fonts scale the record's width by
// m_Kerning, and a missing glyph advances by 0.
float Font::GetCharacterWidth(int code, int size, int style) const
{
    if (m_GridFont)
    {
        const int index = GetGlyphIndex(code);
        auto at = std::lower_bound(m_KerningLookup.begin(), m_KerningLookup.end(), index,
                                   [](const std::pair<int, float>& a, int b) { return a.first < b; });
        if (at != m_KerningLookup.end() && at->first == index)
            return m_Kerning * at->second;
        return m_Kerning;
    }
    CheckOverride(size, style);
    const CharacterInfo* info = FindCharacter(code, size, style);
    return info != nullptr ? info->width * m_Kerning : 0.0f;
}

float Font::GetTabWidth() const
{
    // A grid font can give code 9 a factor of its own; other fonts measure a tab by their space.
    return GetCharacterWidth(m_GridFont ? 9 : 32, 0, 0);
}

// Fills the quad relative to the pen and the matching texture rectangle. For a 16 x 16 grid with
// offset 0, 'A' (65) is column 1, row 4: x is 0.0625, top is 1 - 4 * 0.0625 = 0.75 and y is
// 0.6875. Rows count downward from v = 1.
void Font::GetCharacterRenderInfo(int code, int size, int style, Rectf& vert, Rectf& uv, bool& flipped) const
{
    flipped = false;
    if (m_GridFont)
    {
        // The negative height makes the cell hang down from the pen, one unit deep.
        vert = Rectf(0.0f, 0.0f, 1.0f, -1.0f);
        const unsigned index = static_cast<unsigned>(GetGlyphIndex(code));
        const unsigned countX = static_cast<unsigned>(CountX());
        const int column = static_cast<std::int16_t>(static_cast<std::uint16_t>(index % countX));
        const int row = static_cast<std::int16_t>(static_cast<std::uint16_t>(index / countX));
        const float cw = 1.0f / static_cast<float>(CountX());
        const float ch = 1.0f / static_cast<float>(CountY());
        const float top = 1.0f - static_cast<float>(row) * ch;
        const float x = static_cast<float>(column) * cw;
        const float y = top - ch;
        uv = Rectf(x, y, (cw + x) - x, top - y);
        return;
    }
    CheckOverride(size, style);
    const CharacterInfo* info = FindCharacter(code, size, style);
    if (info == nullptr)
    {
        // Empty rectangles collapse the quad to a point, so callers can emit it like any other
        // glyph.
        vert = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
        uv = Rectf(0.0f, 0.0f, 0.0f, 0.0f);
        return;
    }
    vert = info->vert;
    uv = info->uv;
    flipped = info->flipped;
}

float Font::GetLineSpacing(int size) const
{
    // Without a size of its own the font cannot scale: its spacing serves.
    if (size == 0 || m_FontSize == 0)
        return m_LineSpacing;
    // With spacing 20 and font size 16, size 24 gives 24 * 20 / 16 = 30.
    return static_cast<float>(size) * m_LineSpacing / static_cast<float>(m_FontSize);
}

Texture* Font::GetGlyphTexture() const
{
    if (Texture* texture = m_Texture.Get())
        return texture;
    if (Material* material = m_DefaultMaterial.Get())
        return material->GetTexture(FastPropertyName("_MainTex"));
    return nullptr;
}

// The extent of one texel in the font's layout units. A grid cell is one unit wide, so a 256 texel
// wide texture with 16 columns has 16 texel cells and answers 0.0625; other fonts are already
// measured in pixels and answer 1.
float Font::GetTexelSize() const
{
    if (!m_GridFont)
        return 1.0f;
    Texture* texture = GetGlyphTexture();
    if (texture == nullptr)
    {
        QUELT_LOG_AT("Unable to find texture for font", kLogModeError, GetInstanceID());
        return 1.0f;
    }
    const int cell = texture->GetDataWidth() / CountX();
    return 1.0f / static_cast<float>(cell);
}

// The text is not looked at. A non-dynamic font has its glyphs already; a dynamic one without a
// texture falls to ResetDynamicTexture, which then empties the glyph tables and returns false.
bool Font::CacheCharactersForText(const std::uint16_t*, int, int, int)
{
    if (!IsDynamic())
        return true;
    if (m_Texture.Get() == nullptr)
        return ResetDynamicTexture();
    return true;
}

bool Font::GetKerning(std::uint16_t preceding, std::uint16_t current, float& value) const
{
    const std::pair<std::uint16_t, std::uint16_t> key(preceding, current);
    const std::vector<FontKerningEntry>& entries = m_KerningValues.entries;
    auto at =
        std::lower_bound(entries.begin(), entries.end(), key,
                         [](const FontKerningEntry& e, const auto& k) { return LessKerning(e.first, k); });
    // lower_bound yields the first entry not less than the key; if the key is not less than that
    // entry either, the two are equal. On a miss, value is left untouched.
    if (at == entries.end() || LessKerning(key, at->first))
        return false;
    value = at->second;
    return true;
}

// Drops the glyph records first, so they are gone even when the function returns false. The
// packing set and the text generator cache are reset only once the texture has been cleared.
bool Font::ResetDynamicTexture()
{
    m_CharacterRects.clear();
    RebuildCharacterTables();
    Texture2D* texture = dynamic_object_cast<Texture2D>(m_Texture.Get());
    if (texture == nullptr)
        return false;
    texture->SetKeepOnDevice(true);
    // The storage is set up again only when the size differs; otherwise the existing pixels are
    // just zeroed below.
    if (texture->GetDataWidth() != m_DynamicTextureWidth ||
        texture->GetDataHeight() != m_DynamicTextureHeight)
    {
        if (!texture->InitTexture(m_DynamicTextureWidth, m_DynamicTextureHeight, kTexFormatAlpha8, 0, 1))
            return false;
    }
    // Alpha8 takes one byte a pixel, so width times height is the whole image: 65536 bytes at 256
    // x 256.
    if (std::uint8_t* pixels = texture->GetRawImageData())
        std::memset(pixels, 0, static_cast<std::size_t>(m_DynamicTextureWidth) * m_DynamicTextureHeight);
    texture->Apply();
    m_PackingSet.clear();
    m_PackingSet.insert({0, 0});
    TextMeshGenerator2::ClearCache();
    return true;
}

Font* GetBuiltinFont()
{
    // The cast also turns a resource of another type into null, so callers need just one test.
    return dynamic_object_cast<Font>(GetBuiltinResourceManager().GetResource(ClassID_Font, "Arial.ttf"));
}
