#pragma once
// A string as a mesh in the scene: the text laid out by TextMeshBuilder and
// written into a mesh of the component's own, which the MeshRenderer on the
// same game object draws with its material (normally one over the font
// texture). Built when the component awakes on an active game object and
// whenever a font awakes (every text mesh in memory, active or not); later
// changes of the fields show only then. No per-frame work.
//
// A bitmap font's pixel is a tenth of a unit at character size 1; a grid
// font's cell is one unit.
//
// The class (102) is not entered in the class registry, so level data never
// makes one; RegisterClass_TextMesh enters it for code that does.

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/PPtr.h"

#include <cstdint>
#include <string>

class Font;
class Mesh;

// Not entered in the class registry.
constexpr int ClassID_TextMesh = 102;

class TextMesh : public Component
{
    REGISTER_DERIVED_CLASS(TextMesh, Component)
    DECLARE_OBJECT_SERIALIZE(TextMesh)
public:
    TextMesh(BaseAllocator* allocator, ObjectCreationMode mode);
    // Deletes the mesh.
    ~TextMesh() override;

    void SetDefaultValues() override;
    // When active: hands the mesh to the renderer and builds it.
    void Awaken(AwakenMode mode) override;

    // Made on first use (hidden, not saved).
    Mesh* GetMesh();
    // When active and the game object has a MeshRenderer: gives it the mesh.
    void SetupMeshRenderer();
    // m_Font, else the built-in "Arial.ttf" font (null when there is none).
    Font* GetFont() const;
    // Rebuilds the mesh from the fields.
    void ApplyToMesh();

    // Every text mesh in memory rebuilds (a font awoke).
    static void RefreshAll();

    // Serialized; in memory the alignment comes before the anchor.
    std::string m_Text;
    float m_OffsetZ = 0.0f;
    float m_CharacterSize = 1.0f;
    float m_LineSpacing = 1.0f;
    std::int16_t m_Alignment = 0;
    std::int16_t m_Anchor = 0;
    float m_TabSize = 4.0f;
    int m_FontSize = 0;
    int m_FontStyle = 0;
    PPtr<Font> m_Font;

private:
    Mesh* m_Mesh = nullptr;
};
