/*
 * Turns a text request into a cached layout. Get looks for an equal layout in the shared cache
 * and, failing that, fills in a new one, runs Generate and stores it. Generate walks the text once
 * with a pen, writing four vertices and one cursor per character and shifting lines into place for
 * wrapping and alignment. The offset and cursor queries work from these results, and Render draws
 * the mesh. Cache hits and Render stamp the current frame, which CollectUnused compares with the
 * present one.
 */
#include "Runtime/GUI/TextMeshGenerator2.h"

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/PixelSnap.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
using Cache = std::vector<std::unique_ptr<TextMeshGenerator2>>;

// Never destroyed: layouts left at exit hold engine objects that outlive
// static destruction.
Cache& GetCache()
{
    static Cache* s_Cache = new Cache();
    return *s_Cache;
}

int CurrentFrame()
{
    TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetFrameCount() : 0;
}

// The anchor's column: 0 left, 1 centre, 2 right.
int AnchorColumn(int anchor)
{
    return anchor >= 0 && anchor <= 8 ? anchor % 3 : 0;
}

// The index scratch of one generation lives on the stack up to this many
// bytes; longer texts take it from the heap.
constexpr std::size_t kStackIndexBytes = 2000;
} // namespace

TextMeshGenerator2::~TextMeshGenerator2()
{
    if (m_Mesh != nullptr)
        DeleteObject(m_Mesh);
}

TextMeshGenerator2* TextMeshGenerator2::Get(const std::uint16_t* text, int length, Font* font, int anchor,
                                            float wrapWidth, float tabSize, int fontSize, int fontStyle)
{
    if (text == nullptr || length < 0)
        length = 0;
    if (font == nullptr)
        font = GetBuiltinFont();
    if (font == nullptr)
        return nullptr;
    bool overridden = false;
    if (!font->IsDynamic())
    {
        overridden = fontSize != 0 || fontStyle != 0;
        // Zeroed for a font that is not dynamic, so requests that differ just in size or style
        // share one layout.
        fontSize = 0;
        fontStyle = 0;
    }
    const int fontID = font->GetInstanceID();
    for (const std::unique_ptr<TextMeshGenerator2>& layout : GetCache())
    {
        if (layout->Matches(text, length, fontID, anchor, wrapWidth, tabSize, fontSize, fontStyle))
        {
            layout->m_LastUsedFrame = CurrentFrame();
            return layout.get();
        }
    }
    // Reached on a cache miss alone, so a repeated request stays quiet while its layout is cached.
    if (overridden)
        WarningString("Font size and style overrides are only supported for dynamic fonts.");

    std::unique_ptr<TextMeshGenerator2> layout(new TextMeshGenerator2());
    layout->m_WrapWidth = wrapWidth;
    layout->m_Anchor = anchor == kAnyAnchor ? 0 : anchor;
    layout->m_TabSize = tabSize;
    layout->m_FontID = fontID;
    layout->m_FontSize = fontSize;
    layout->m_FontStyle = fontStyle;
    if (length > 0)
        layout->m_Text.assign(text, text + length);
    layout->Generate();
    // The cache holds pointers, so layouts handed out earlier stay where they are when the vector
    // grows.
    GetCache().push_back(std::move(layout));
    return GetCache().back().get();
}

bool TextMeshGenerator2::Matches(const std::uint16_t* text, int length, int fontID, int anchor,
                                 float wrapWidth, float tabSize, int size, int style) const
{
    if (m_FontID != fontID || (anchor != kAnyAnchor && anchor != m_Anchor))
        return false;
    if (m_WrapWidth != wrapWidth || m_TabSize != tabSize || m_FontSize != size || m_FontStyle != style)
        return false;
    if (static_cast<int>(m_Text.size()) != length)
        return false;
    // The length test comes first because text may be null when length is 0.
    return length == 0 || std::equal(m_Text.begin(), m_Text.end(), text);
}

Font* TextMeshGenerator2::GetFont() const
{
    // Looked up by ID on each call, so a font destroyed since the layout was made leads to the
    // fallback, not to a dangling pointer.
    if (Font* font = dynamic_object_cast<Font>(Object::FindByInstanceID(m_FontID)))
        return font;
    static int s_BuiltinFontID = 0;
    if (Font* font = dynamic_object_cast<Font>(Object::FindByInstanceID(s_BuiltinFontID)))
        return font;
    Font* font = GetBuiltinFont();
    s_BuiltinFontID = font != nullptr ? font->GetInstanceID() : 0;
    return font;
}

void TextMeshGenerator2::Generate()
{
    Font* font = GetFont();
    // Returning here or below leaves the cursors empty, which the cursor queries allow for.
    if (font == nullptr)
        return;
    const int size = m_FontSize;
    const int style = m_FontStyle;
    int n = static_cast<int>(m_Text.size());
    font->CacheCharactersForText(m_Text.data(), n, size, style);
    // Each character takes four vertices and the text's end four more: 16382 characters make
    // 65532, while 16383 would make 65536.
    if (4 * (n + 1) > 65535)
        n = kMaxCharacters;

    if (m_Mesh == nullptr)
    {
        m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
        if (m_Mesh == nullptr)
            return;
        m_Mesh->SetDefaultValues();
        m_Mesh->Awaken(kAwakenFromScriptOrClone);
        m_Mesh->SetObjectFlags(kObjectFlagsBuiltinResource);
    }
    else
    {
        m_Mesh->Clear();
    }
    const std::size_t vertexCount = 4 * static_cast<std::size_t>(n + 1);
    std::vector<Vector3f>& vertices = m_Mesh->GetVertices();
    std::vector<Vector2f>& uvs = m_Mesh->GetUV();
    // Character i owns vertices 4i to 4i+3 whether or not it draws; blanks collapse theirs to one
    // point and add no indices. moveRun relies on this spacing.
    vertices.assign(vertexCount, Vector3f(0.0f, 0.0f, 0.0f));
    uvs.assign(vertexCount, Vector2f(0.0f, 0.0f));
    m_Cursors.assign(static_cast<std::size_t>(n) + 1, Vector2f(0.0f, 0.0f));

    // 166 characters need 996 indices and fit the 1000 on the stack; 167 need 1002 and go to the
    // heap.
    const std::size_t indexCapacity = 6 * static_cast<std::size_t>(n);
    std::array<std::uint16_t, kStackIndexBytes / sizeof(std::uint16_t)> stackIndices;
    std::vector<std::uint16_t> heapIndices;
    std::uint16_t* indices = stackIndices.data();
    if (indexCapacity > stackIndices.size())
    {
        heapIndices.resize(indexCapacity);
        indices = heapIndices.data();
    }
    std::size_t indexCount = 0;

    const float lineHeight = RoundHalfUp(font->GetLineSpacing(size));
    const int column = AnchorColumn(m_Anchor);
    const bool wrap = m_WrapWidth != 0.0f;

    auto setPoint = [&](int i, float x, float y)
    {
        for (int k = 0; k < 4; ++k)
            vertices[4 * static_cast<std::size_t>(i) + k] = Vector3f(x, y, 0.0f);
    };
    // Moves quads and cursors together, so cursors still match their glyphs after wrapping and
    // alignment. An empty range, last below first, does nothing.
    auto moveRun = [&](int first, int last, float dx, float dy)
    {
        for (int i = first; i <= last; ++i)
        {
            for (int k = 0; k < 4; ++k)
            {
                Vector3f& v = vertices[4 * static_cast<std::size_t>(i) + k];
                v.x += dx;
                v.y += dy;
            }
            m_Cursors[static_cast<std::size_t>(i)].x += dx;
            m_Cursors[static_cast<std::size_t>(i)].y += dy;
        }
    };
    // Lines are laid out from x = 0 and shifted once their width is known. The centre shift is a
    // whole number of pixels: widths 24 and 25 both give -12.
    auto alignLine = [&](float width, int first, int last)
    {
        if (column == 2)
            moveRun(first, last, -width, 0.0f);
        else if (column == 1)
            moveRun(first, last, std::floor(0.5f - width * 0.5f), 0.0f);
    };

    // Spaces gather in pendingSpace and enter lineWidth when a glyph follows, so trailing ones do
    // not count. For the last break chance, breakWidth is the line's width if it ends there,
    // breakPen the pen after it, and wordWidth the advance since.
    float penX = 0.0f, penY = 0.0f;
    int lineStart = 0, lastBreak = 0;
    float lineWidth = 0.0f, widest = 0.0f, pendingSpace = 0.0f, wordWidth = 0.0f;
    float breakWidth = 0.0f, breakPen = 0.0f;
    const bool kerning = !font->m_KerningValues.entries.empty();

    // The step past the text acts as a newline, so the last line is closed like the others and an
    // empty text still gets one line and one cursor.
    for (int i = 0; i <= n; ++i)
    {
        m_Cursors[static_cast<std::size_t>(i)] = Vector2f(penX, penY);
        const int c = i == n ? '\n' : m_Text[static_cast<std::size_t>(i)];
        if (c == '\n')
        {
            setPoint(i, penX, penY);
            penY += lineHeight;
            // Equal lastBreak and lineStart mean that the line has no break chance yet.
            // breakWidth, breakPen and wordWidth may stay stale, since a space, a tab or the wrap
            // code sets them before a wrap uses them.
            lastBreak = i + 1;
            alignLine(lineWidth, lineStart, i);
            widest = std::max(widest, lineWidth);
            penX = 0.0f;
            pendingSpace = 0.0f;
            lineWidth = 0.0f;
            lineStart = i + 1;
        }
        else if (c == ' ')
        {
            setPoint(i, penX, penY);
            lastBreak = i + 1;
            // Just the first space of a run records the width, so a line that wraps here is
            // aligned without its trailing spaces.
            if (pendingSpace == 0.0f)
                breakWidth = penX;
            const float advance = font->GetCharacterWidth(' ', size, style);
            penX += advance;
            pendingSpace += advance;
            breakPen = penX;
            wordWidth = 0.0f;
        }
        else if (c == '\t')
        {
            if (pendingSpace == 0.0f)
                breakWidth = penX;
            float stop = penX;
            // Goes to the next multiple, even from an exact one: with size 16, pens at 16 and 20
            // both move to 32. Without a positive size the pen stays.
            if (m_TabSize > 0.0f)
                stop = m_TabSize * (std::floor(penX / m_TabSize) + 1.0f);
            if (!wrap || stop <= m_WrapWidth)
            {
                penX = stop;
                lineWidth = stop;
                pendingSpace = 0.0f;
                wordWidth = 0.0f;
                breakPen = stop;
                lastBreak = i + 1;
                setPoint(i, stop, penY);
            }
            else
            {
                // The tab ends the line; the pen starts one tab in on the next.
                alignLine(lineWidth, lineStart, i - 1);
                widest = std::max(widest, lineWidth);
                penY += lineHeight;
                penX = m_TabSize;
                lineWidth = m_TabSize;
                pendingSpace = 0.0f;
                lastBreak = lineStart = i + 1;
                setPoint(i, m_TabSize, penY);
            }
        }
        else
        {
            Rectf vert, uv;
            bool flipped = false;
            font->GetCharacterRenderInfo(c, size, style, vert, uv, flipped);
            const float advance = RoundHalfUp(font->GetCharacterWidth(c, size, style));
            vert.x = RoundHalfUp(vert.x);
            vert.y = RoundHalfUp(vert.y);
            vert.width = RoundHalfUp(vert.width);
            vert.height = RoundHalfUp(vert.height);
            float kern = 0.0f;
            if (kerning && i > 0 && font->GetKerning(m_Text[static_cast<std::size_t>(i) - 1], c, kern))
                penX += kern;

            const float x0 = penX + vert.x, x1 = x0 + vert.width;
            // Font offsets grow upwards and layout y grows downwards, hence the subtraction.
            const float y0 = penY - vert.y, y1 = penY - (vert.y + vert.height);
            const std::size_t base = 4 * static_cast<std::size_t>(i);
            vertices[base + 0] = Vector3f(x0, y0, 0.0f);
            vertices[base + 1] = Vector3f(x1, y0, 0.0f);
            vertices[base + 2] = Vector3f(x1, y1, 0.0f);
            vertices[base + 3] = Vector3f(x0, y1, 0.0f);
            const Vector2f topLeft(uv.x, uv.y + uv.height), bottomRight(uv.x + uv.width, uv.y);
            uvs[base + 1] = Vector2f(uv.x + uv.width, uv.y + uv.height);
            uvs[base + 3] = Vector2f(uv.x, uv.y);
            // A flipped glyph swaps the texture coordinates of corners 0 and 2, which mirrors the
            // image across the diagonal through 1 and 3.
            uvs[base + 0] = flipped ? bottomRight : topLeft;
            uvs[base + 2] = flipped ? topLeft : bottomRight;
            // The narrowing loses nothing: the cap on n keeps the last glyph's base at 65524 or
            // below.
            const std::uint16_t b = static_cast<std::uint16_t>(base);
            const std::uint16_t quad[6] = {
                static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2), b,
                static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3), b};
            std::copy(quad, quad + 6, indices + indexCount);
            indexCount += 6;

            // The quad is already written, so a wrap moves the whole word, this glyph included.
            // With width 50 and advances of 10, "aaa bbb" overflows at the second b: breakWidth is
            // 30 and breakPen 40, so characters 4 and 5 move 40 left and one line down, and the
            // pen goes from 50 to 10.
            if (wrap && penX + advance > m_WrapWidth)
            {
                if (lastBreak == lineStart)
                {
                    // No break chance on this line: break before this glyph.
                    lastBreak = i;
                    wordWidth = 0.0f;
                    breakWidth = penX;
                    breakPen = penX;
                }
                alignLine(breakWidth, lineStart, lastBreak - 1);
                moveRun(lastBreak, i, -breakPen, lineHeight);
                penY += lineHeight;
                penX -= breakPen;
                widest = std::max(widest, lineWidth);
                // The new line starts with the part of the word before this glyph, whose own
                // advance is added below.
                lineWidth = wordWidth;
                pendingSpace = 0.0f;
                lineStart = lastBreak;
                breakPen = 0.0f;
            }
            penX += advance;
            lineWidth += pendingSpace + advance;
            wordWidth += advance;
            pendingSpace = 0.0f;
        }
    }

    const float w = RoundHalfUp(widest);
    float x = 0.0f;
    if (column == 1)
        x = -RoundHalfUp(widest * 0.5f);
    else if (column == 2)
        x = -w;
    // penY has advanced once per line, the last included, so it is the text's height.
    m_TextRect = Rectf(x, 0.0f, w, penY);

    static const std::uint16_t s_NoIndex = 0;
    m_Mesh->SetSubMeshIndices(indexCount > 0 ? indices : &s_NoIndex, static_cast<int>(indexCount), 0,
                              Mesh::kIndices16Bit);
    m_Mesh->SetChannelsDirty(true, true);
}

Vector2f TextMeshGenerator2::GetTextOffset(const Rectf& r) const
{
    Vector2f offset(0.0f, 0.0f);
    if (m_Anchor < 0 || m_Anchor > 8)
        return offset;
    switch (m_Anchor)
    {
    case 1:
    case 4:
        offset.x = RoundHalfUp(r.x + r.width * 0.5f);
        break;
    case 7:
        offset.x = RoundHalfUp((r.x + (r.x + r.width)) * 0.5f);
        break;
    case 2:
    case 5:
    case 8:
        offset.x = RoundHalfUp(r.x + r.width);
        break;
    default:
        offset.x = RoundHalfUp(r.x);
        break;
    }
    // For a rectangle at (10, 20) of 100 by 50 and a text height of 20, anchor 4 gives (60, 35)
    // and anchor 8 gives (110, 50).
    const float h = m_TextRect.height;
    const int row = m_Anchor / 3;
    if (row == 0)
        offset.y = RoundHalfUp(r.y);
    else if (row == 1)
        offset.y = RoundHalfUp((r.y + (r.y + r.height) - h) * 0.5f);
    else
        offset.y = RoundHalfUp(r.y + r.height - h);
    return offset;
}

Vector2f TextMeshGenerator2::GetCursorPosition(const Rectf& rect, int index) const
{
    if (m_Cursors.empty())
        return GetTextOffset(rect);
    const int last = static_cast<int>(m_Cursors.size()) - 1;
    // The last entry lies after the final character; an index beyond either end takes the nearest
    // cursor.
    const int i = std::clamp(index, 0, last);
    return m_Cursors[static_cast<std::size_t>(i)] + GetTextOffset(rect);
}

namespace
{
// Orders a cursor against the point for the binary search: -1 when the cursor comes before it, 1
// when after, 0 for a hit. A line covers y from its cursors' y to just short of one line height
// below.
int CompareCursorToPoint(const std::vector<Vector2f>& cursors, int mid, const Vector2f& p, float lineHeight)
{
    const Vector2f& c = cursors[static_cast<std::size_t>(mid)];
    if (p.y - lineHeight >= c.y)
        return -1;
    if (p.y < c.y)
        return 1;
    const int last = static_cast<int>(cursors.size()) - 1;
    const Vector2f& next = mid < last ? cursors[static_cast<std::size_t>(mid) + 1] : c;
    // A cursor owns the span between the midpoints to its neighbours: at x = 10 between 0 and 20
    // it takes 5 to 15. A neighbour on another line counts as x = 10000 or -10000, so a point well
    // past a line's end still picks that line's last cursor.
    const float right = ((next.y == c.y ? next.x : 10000.0f) + c.x) * 0.5f;
    if (p.x > right)
        return -1;
    const Vector2f& prev = mid > 0 ? cursors[static_cast<std::size_t>(mid) - 1] : c;
    const float left = ((prev.y == c.y ? prev.x : -10000.0f) + c.x) * 0.5f;
    return p.x < left ? 1 : 0;
}
} // namespace

int TextMeshGenerator2::GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& point) const
{
    const Vector2f p = point - GetTextOffset(rect);
    Font* font = GetFont();
    const float lineHeight = font != nullptr ? RoundHalfUp(font->GetLineSpacing(m_FontSize)) : 0.0f;
    int lo = 0, hi = static_cast<int>(m_Cursors.size()) - 1;
    // The search needs the cursors in reading order.
    while (lo <= hi)
    {
        const int mid = (lo + hi) >> 1;
        const int order = CompareCursorToPoint(m_Cursors, mid, p, lineHeight);
        if (order == 0)
            return mid;
        if (order > 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    // Without a hit, hi is the last cursor before the point: the final one for a point below the
    // text, and -1, made 0, for a point above it or when there are no cursors.
    return std::max(hi, 0);
}

void TextMeshGenerator2::Render(const VertexChannelBindings& channels)
{
    m_LastUsedFrame = CurrentFrame();
    if (m_Mesh != nullptr)
        DrawMeshSubMesh(channels, *m_Mesh, 0);
}

void TextMeshGenerator2::CollectUnused()
{
    const int frame = CurrentFrame();
    Cache& cache = GetCache();
    // A layout last used in frame 10 is kept in frame 15 and deleted in frame 16. Going backwards,
    // an erase shifts just the entries already checked.
    for (std::size_t i = cache.size(); i-- > 0;)
    {
        if (frame - cache[i]->m_LastUsedFrame > kUnusedFrames)
            cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TextMeshGenerator2::ClearCache()
{
    Cache& cache = GetCache();
    // Each pop deletes a layout and its mesh, so pointers from earlier Get calls are dead
    // afterwards.
    while (!cache.empty())
        cache.pop_back();
}

std::size_t TextMeshGenerator2::GetCacheSize()
{
    return GetCache().size();
}
