#pragma once
// The shader asset: a text asset whose text is a ShaderLab shader. The text
// is parsed after loading (or when set through SetScriptAndApply, or on
// first lookup by name through the script mapper) into the ShaderLab form
// that materials draw with. Text that gives no usable shader leaves the asset
// on one shared default ShaderLab shader, so it always has something to draw
// with.
//
// Registering the class installs the shader entries of GraphicsServices.

#include "Runtime/BaseClasses/TextAsset.h"
#include "Runtime/Shaders/QueltPropertySheet.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstddef>
#include <string>

class Material;
class VertexChannelBindings;

namespace ShaderLab
{
class IntShader;
class Pass;
class PropertySheet;
} // namespace ShaderLab

class Shader : public TextAsset
{
    REGISTER_DERIVED_CLASS(Shader, TextAsset)
    DECLARE_OBJECT_SERIALIZE(Shader)
public:
    Shader(BaseAllocator* allocator, ObjectCreationMode mode);
    // Deletes the owned parsed shader; a shader made at run time leaves the
    // script mapper's name map.
    ~Shader() override;

    // After loading from a file: parses the text and completes it.
    void Awaken(AwakenMode mode) override;
    // The name declared in the text, not the asset name.
    const char* GetName() const override { return m_ShaderName.c_str(); }
    // Stores the text, parses and completes it; true when the shader is usable.
    bool SetScriptAndApply(const std::string& text) override;
    std::string GetScriptClassName() const override { return m_ShaderName; }

    // Clears the needs-parsing flag and parses that many bytes of text into
    // the parsed form, replacing the previous one. Text that does not parse
    // prints "Unsupported: <name>" and leaves the shader on the shared
    // default.
    void Parse(const char* text, std::size_t length);
    // Completes the parsed form after Parse, adds the text's property
    // defaults that m_DefaultProperties lacks and finds the shadow passes.
    void PostLoad();

    // Applies that pass of that subshader with the sheet; its channel
    // bindings, or null for a pass without fixed-function state (a grab
    // pass, an unresolved UsePass) or indices out of range.
    const VertexChannelBindings* SetPass(int subShader, int pass, ShaderLab::PropertySheet& sheet);
    // A copy of the parsed shader's default sheet, owned by the caller.
    ShaderLab::PropertySheet* MakeProperties() const;
    // The first pass whose LIGHTMODE is SHADOWCASTER (SHADOWCOLLECTOR), any
    // case, or null.
    ShaderLab::Pass* GetShadowCasterPass() const { return m_ShadowCasterPass; }
    ShaderLab::Pass* GetShadowCollectorPass() const { return m_ShadowCollectorPass; }

    // Index of the first subshader whose tags map the tag to the value (both
    // tag numbers), or -1.
    int FindSubShaderWithTagValue(int tag, int value) const;

    // Materials built against this shader link themselves at the front.
    void AddUser(ListNode<Material>& node) { m_Users.PushFront(node); }
    List<Material>& GetUsers() { return m_Users; }

    // True until Parse ran.
    bool NeedsParsing() const { return m_NeedsParsing; }
    // False while the shader uses the shared default.
    bool IsSupported() const;
    // The parsed form (the shared default when unusable or not yet parsed);
    // never null.
    ShaderLab::IntShader* GetShaderLabShader() const { return m_Shader; }
    const std::string& GetShaderName() const { return m_ShaderName; }
    QueltPropertySheet& GetDefaultProperties() { return m_DefaultProperties; }

    // The process-wide default shader (built-in flags), made on first use and
    // again if it was destroyed.
    static Shader* GetDefault();

private:
    void ReleaseParsedShader();

    ShaderLab::IntShader* m_Shader = nullptr;
    bool m_OwnsShader = false;
    bool m_NeedsParsing = true;
    ShaderLab::Pass* m_ShadowCasterPass = nullptr;
    ShaderLab::Pass* m_ShadowCollectorPass = nullptr;
    std::string m_ShaderName;
    QueltPropertySheet m_DefaultProperties;
    List<Material> m_Users;
};

// The shared default ShaderLab shader, made from the built-in default text on
// first use.
ShaderLab::IntShader* GetDefaultShaderLabShader();

// The object with the ID, loaded from its file when it is not in memory;
// null for 0 and for an ID that names nothing.
Object* LoadByInstanceID(int instanceID);

// Engine shut-down: deletes the shared default ShaderLab shader, forgets the
// default shader object and releases the ShaderLab globals.
void CleanupShaders();
