// The text mesh component: its mesh from the builder (bounds, scale of bitmap
// and grid fonts), the renderer it hands the mesh to, rebuilding when a font
// awakes, and its stored form.

#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/Filters/Mesh/LodMesh.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextMesh.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"
#include "Tests/TestSupport/TestBitmapFont.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

void RegisterClass_TextMesh();

namespace
{
class TextMeshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ConsoleCapture quiet;
        RegisterAllClasses();
        RegisterClass_TextMesh();
        Object::InitializeAllClasses();
        font = TestBitmapFont::MakeFont();
        m_Objects = {font, font->m_Texture.Get()};
    }
    void TearDown() override
    {
        for (Quelt::GameObject* go : m_GameObjects)
            DeleteObject(go);
        for (Object* object : m_Objects)
            DeleteObject(object);
    }

    // A game object with the components, then a text mesh over the bitmap
    // font with the text, awakened.
    TextMesh* Make(const std::string& text, std::initializer_list<int> components = {ClassID_Transform})
    {
        Quelt::GameObject* go = CreateGameObject("Text", components);
        m_GameObjects.push_back(go);
        TextMesh* mesh = AddComponent<TextMesh>(*go);
        mesh->m_Font = PPtr<Font>(font);
        mesh->m_Text = text;
        mesh->Awaken(kAwakenFromCode);
        return mesh;
    }

    Font* font = nullptr;
    ScopedClassRegistry m_Registry;
    std::vector<Object*> m_Objects;
    std::vector<Quelt::GameObject*> m_GameObjects;
};
} // namespace

TEST_F(TextMeshTest, EmptyTextIsAnEmptyMeshWithOneSubMesh)
{
    TextMesh* text = Make("");
    text->m_OffsetZ = -3.0f;
    text->ApplyToMesh();
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_TRUE(mesh->GetVertices().empty());
    EXPECT_TRUE(mesh->GetUV().empty());
    ASSERT_EQ(mesh->GetSubMeshes().size(), 1u);
    EXPECT_EQ(mesh->GetSubMeshes()[0].indexCount, 0u);
    EXPECT_EQ(mesh->GetLocalAABB(), AABB(Vector3f(0, 0, -3), Vector3f(0, 0, 0)));
}

TEST_F(TextMeshTest, FontUnitsBecomeSceneUnits)
{
    Font* grid = CreateObjectFromCode<Font>();
    m_Objects.push_back(grid);
    grid->m_LineSpacing = 1.0f;
    struct Case
    {
        Font* font;
        float characterSize;
        float glyphWidth, glyphHeight; // of the first quad
        float tab;                     // where the glyph after a tab starts
    };
    const Case cases[] = {
        // A bitmap font's pixel is a tenth of a unit: a 6 x 10 glyph is 0.6 x 1;
        // a tab is four spaces of 0.8.
        {font, 1.0f, 0.6f, 1.0f, 3.2f},
        {font, 2.0f, 1.2f, 2.0f, 6.4f},
        // A grid font's cell is one unit; its tab is four tab cells.
        {grid, 1.0f, 1.0f, 1.0f, 4.0f},
    };
    for (const Case& c : cases)
    {
        TextMesh* text = Make("A\tB");
        text->m_Font = PPtr<Font>(c.font);
        text->m_CharacterSize = c.characterSize;
        text->ApplyToMesh();
        const std::vector<Vector3f>& v = text->GetMesh()->GetVertices();
        ASSERT_EQ(v.size(), 12u);
        EXPECT_FLOAT_EQ(v[1].x - v[0].x, c.glyphWidth);
        EXPECT_FLOAT_EQ(v[0].y - v[2].y, c.glyphHeight);
        EXPECT_FLOAT_EQ(v[8].x, c.tab);
        // Six indices a glyph in the one sub-mesh.
        EXPECT_EQ(text->GetMesh()->GetSubMeshes()[0].indexCount, 12u);
    }
}

TEST_F(TextMeshTest, TheRendererGetsTheMeshAndNoRendererStillBuildsIt)
{
    TextMesh* drawn = Make("AB", {ClassID_Transform, ClassID_MeshRenderer});
    MeshRenderer* renderer = drawn->QueryComponent<MeshRenderer>();
    EXPECT_EQ(renderer->GetSharedMesh().Get(), drawn->GetMesh());
    EXPECT_EQ(drawn->GetMesh()->GetVertices().size(), 8u);

    TextMesh* alone = Make("AB");
    EXPECT_EQ(alone->GetMesh()->GetVertices().size(), 8u);
    EXPECT_EQ(alone->GetMesh()->GetObjectFlags(), kObjectFlagsBuiltinResource);
}

TEST_F(TextMeshTest, AFontAwakeningRebuildsEveryTextMeshActiveOrNot)
{
    TextMesh* active = Make("A");
    TextMesh* inactive = Make("A");
    inactive->GetGameObject().Deactivate(kDeactivateOrdinary);
    active->m_Text = "ABC";
    inactive->m_Text = "AB";
    // Its own awaken builds nothing while inactive.
    inactive->Awaken(kAwakenFromCode);
    EXPECT_EQ(inactive->GetMesh()->GetVertices().size(), 4u);

    // Loading awakens with bit 0 set: the text meshes wait for their own.
    font->Awaken(kAwakenLoadedFromFile);
    EXPECT_EQ(active->GetMesh()->GetVertices().size(), 4u);
    font->Awaken(kAwakenFromCode);
    EXPECT_EQ(active->GetMesh()->GetVertices().size(), 12u);
    EXPECT_EQ(inactive->GetMesh()->GetVertices().size(), 8u);
}

TEST_F(TextMeshTest, StoredFormReadsBack)
{
    TextMesh* text = Make("Hi");
    text->m_OffsetZ = 1.5f;
    text->m_CharacterSize = 2.0f;
    text->m_LineSpacing = 3.0f;
    text->m_Anchor = 4;
    text->m_Alignment = 2;
    text->m_TabSize = 5.0f;

    TypeTree tree;
    GenerateTypeTree(*text, tree, 0);
    std::string fields;
    for (const TypeTree& child : tree.m_Children)
        fields += child.m_Type + " " + child.m_Name + ";";
    EXPECT_EQ(fields, "PPtr<GameObject> m_GameObject;string m_Text;float m_OffsetZ;float m_CharacterSize;"
                      "float m_LineSpacing;SInt16 m_Anchor;SInt16 m_Alignment;float m_TabSize;int m_FontSize;"
                      "int m_FontStyle;PPtr<Font> m_Font;");
    EXPECT_EQ(tree.m_Version, 3);

    const Bytes bytes = WriteObjectBytes(*text);
    TextMesh* read = static_cast<TextMesh*>(CreateObjectFromCode(ClassID_TextMesh));
    m_Objects.push_back(read);
    ByteStream stream(bytes);
    bool error = true;
    EXPECT_EQ(stream.ReadObject(*read, 0, &error), static_cast<int>(bytes.size()));
    EXPECT_FALSE(error);
    EXPECT_EQ(read->m_Text, "Hi");
    EXPECT_EQ(read->m_OffsetZ, 1.5f);
    EXPECT_EQ(read->m_CharacterSize, 2.0f);
    EXPECT_EQ(read->m_LineSpacing, 3.0f);
    EXPECT_EQ(read->m_Anchor, 4);
    EXPECT_EQ(read->m_Alignment, 2);
    EXPECT_EQ(read->m_TabSize, 5.0f);
    EXPECT_EQ(read->m_Font, text->m_Font);
}
