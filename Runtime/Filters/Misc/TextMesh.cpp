/*
 * Turns the component's text fields into a mesh. ApplyToMesh copies the fields into a
 * TextMeshBuilder, lets it fill temporary vertex and index arrays, and moves the result into the
 * mesh that GetMesh creates on demand and the destructor deletes. It is reached from Awaken for an
 * active component and from RefreshAll, which Font::Awaken calls. Code that changes a field has to
 * call ApplyToMesh itself to see the effect.
 */
#include "Runtime/Filters/Misc/TextMesh.h"

#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMeshBuilder.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <vector>

namespace
{
// A bitmap font's pixels are a tenth of a unit.
constexpr float kBitmapFontScale = 0.1f;
} // namespace

TextMesh::TextMesh(BaseAllocator* allocator, ObjectCreationMode mode) : Component(allocator, mode) {}

TextMesh::~TextMesh()
{
    if (m_Mesh != nullptr)
        DeleteObject(m_Mesh);
}

// m_Text, m_FontSize, m_FontStyle and m_Font are not touched and keep what they held.
void TextMesh::SetDefaultValues()
{
    m_OffsetZ = 0.0f;
    m_CharacterSize = 1.0f;
    m_LineSpacing = 1.0f;
    m_Anchor = 0;
    m_Alignment = 0;
    m_TabSize = 4.0f;
}

template <class TransferFunction> void TextMesh::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_OffsetZ, "m_OffsetZ");
    transfer.Transfer(m_CharacterSize, "m_CharacterSize");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_Alignment, "m_Alignment");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_FontSize, "m_FontSize");
    transfer.Transfer(m_FontStyle, "m_FontStyle");
    transfer.Transfer(m_Font, "m_Font");
}

IMPLEMENT_CLASS(TextMesh)
IMPLEMENT_OBJECT_SERIALIZE(TextMesh)

void TextMesh::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    if (!IsActive())
        return;
    SetupMeshRenderer();
    ApplyToMesh();
}

Mesh* TextMesh::GetMesh()
{
    if (m_Mesh == nullptr)
    {
        // Creation can fail; the null is passed on, and both SetupMeshRenderer and ApplyToMesh
        // then do nothing with the mesh.
        m_Mesh = static_cast<Mesh*>(Object::CreateByClassID(ClassID_Mesh, 0, nullptr, kCreateObjectDefault));
        if (m_Mesh == nullptr)
            return nullptr;
        m_Mesh->SetDefaultValues();
        m_Mesh->Awaken(kAwakenFromScriptOrClone);
        m_Mesh->SetObjectFlags(kObjectFlagsBuiltinResource);
    }
    return m_Mesh;
}

void TextMesh::SetupMeshRenderer()
{
    if (!IsActive())
        return;
    if (MeshRenderer* renderer = QueryComponent<MeshRenderer>())
        if (Mesh* mesh = GetMesh())
            renderer->SetSharedMesh(PPtr<Mesh>(mesh));
}

Font* TextMesh::GetFont() const
{
    if (Font* font = m_Font.Get())
        return font;
    return GetBuiltinFont();
}

void TextMesh::ApplyToMesh()
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    TextMeshBuilder builder;
    Font* font = GetFont();
    builder.SetFont(font);
    builder.SetText(m_Text);
    builder.offsetZ = m_OffsetZ;
    builder.alignment = m_Alignment;
    builder.anchor = m_Anchor;
    builder.lineSpacing = m_LineSpacing;
    builder.characterSize = m_CharacterSize;
    builder.fontSize = m_FontSize;
    builder.fontStyle = m_FontStyle;
    // This must precede the tab width below, which uses the scaled size: 4 spaces of 5 pixels at
    // character size 1 make 4 * 5 * 0.1 = 2 units.
    if (font != nullptr && !font->m_GridFont)
        builder.characterSize *= kBitmapFontScale;
    builder.tabWidth = font != nullptr ? m_TabSize * font->GetTabWidth() * builder.characterSize : 0.0f;

    // Repeated here because RefreshAll calls ApplyToMesh directly, without going through
    // SetupMeshRenderer.
    if (MeshRenderer* renderer = QueryComponent<MeshRenderer>())
        renderer->SetSharedMesh(PPtr<Mesh>(mesh));
    mesh->Clear();

    // Room for the largest result: four vertices and six indices a character. Whitespace takes
    // vertices but no indices, so "A B" fills all 12 vertices but only 12 of 18 indices.
    const std::size_t length = static_cast<std::size_t>(builder.GetLength());
    std::vector<TextVertex> vertices(4 * length);
    std::vector<std::uint16_t> indices(6 * length);
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    builder.Build(vertices.data(), indices.data(), vertexCount, indexCount, bounds);

    std::vector<Vector3f>& positions = mesh->GetVertices();
    std::vector<Vector2f>& uv = mesh->GetUV();
    // Sized by what Build reported; without a font that is 0 and the mesh stays empty.
    positions.resize(static_cast<std::size_t>(vertexCount));
    uv.resize(static_cast<std::size_t>(vertexCount));
    for (int i = 0; i < vertexCount; ++i)
    {
        const TextVertex& v = vertices[static_cast<std::size_t>(i)];
        positions[static_cast<std::size_t>(i)] = Vector3f(v.x, v.y, v.z);
        uv[static_cast<std::size_t>(i)] = Vector2f(v.u, v.v);
    }
    mesh->SetBounds(bounds);
    mesh->SetSubMeshCount(1);
    // Passes indexCount, not the array's size, since the tail of the array may be unused.
    mesh->SetSubMeshTriangles(indices.data(), indexCount, 0, false);
    mesh->SetChannelsDirty(true, true);
}

// Unlike Awaken, this does not test IsActive, so inactive text meshes are up to date when they are
// switched on.
void TextMesh::RefreshAll()
{
    std::vector<Object*> meshes;
    Object::FindObjectsOfType(ClassID_TextMesh, &meshes);
    for (Object* object : meshes)
        static_cast<TextMesh*>(object)->ApplyToMesh();
}
