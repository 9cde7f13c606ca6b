/*
 * Turns the text of a shader asset into the parsed form that passes are applied from, with one
 * shared default form for shaders whose text gives nothing usable. Loading and SetScriptAndApply
 * take the same path: Parse replaces the parsed form, then PostLoad completes it, fills in missing
 * stored defaults and finds the shadow passes, so the two must run in that order. m_OwnsShader
 * tells a form the shader must delete from the shared one, which lives in a global until
 * CleanupShaders. Other engine code can reach these steps through the services object installed
 * when the class is registered.
 */
#include "Runtime/Shaders/Shader.h"

#include "External/shaderlab/Library/IntShader.h"
#include "External/shaderlab/Library/ShaderLabGlobals.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/TextureGraphicsServices.h"
#include "Runtime/Misc/ScriptMapper.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>
#include <strings.h>

namespace
{
// Always supported; draws magenta through one texture stage.
const char kDefaultShaderText[] =
    "Shader \"Default\" {\tSubShader { Tags { \"ForceSupported\" = \"True\" } "
    "Pass{ SetTexture[_Dummy] { constantColor (1,0,1,1) combine constant }}}\t \n}";

// Borrowed by each shader that has no usable text of its own, so no Shader deletes it;
// CleanupShaders does.
ShaderLab::IntShader* gDefaultIntShader = nullptr;
// An ID rather than a pointer: once the object is destroyed the lookup in GetDefault no longer
// finds it, and a new one is made.
int gDefaultShaderID = 0;

Shader* AsShader(Object* object)
{
    return dynamic_object_cast<Shader>(object);
}

// The graphics services: the shader side here, the texture side in its base.
class ShaderGraphicsServices final : public TextureGraphicsServices
{
public:
    void InitializeShaderLab(void* parameter) override { ShaderLab::InitializeShaderLab(parameter); }
    Object* GetDefaultShader() override { return Shader::GetDefault(); }
    void ParseShader(Object* object, const char* text, size_t length) override
    {
        if (Shader* shader = AsShader(object))
            shader->Parse(text, length);
    }
    void PostLoadShader(Object* object) override
    {
        if (Shader* shader = AsShader(object))
            shader->PostLoad();
    }
    // The leading :: is needed: without it the name would find this member and the call would
    // recurse without end.
    void CleanupShaders() override { ::CleanupShaders(); }
    void ClearMaterialProperties(Object* object) override
    {
        if (Material* material = dynamic_object_cast<Material>(object))
            material->ClearProperties();
    }
};

void InstallShaderServices()
{
    // A function static, so the installed pointer stays valid after this returns and a repeated
    // call installs the same object.
    static ShaderGraphicsServices s_Services;
    ServiceSlot<GraphicsServices>::Install(&s_Services);
}

void RegisterShaderClassAndServices()
{
    Shader::RegisterClass();
    InstallShaderServices();
}
} // namespace

void RegisterClass_Shader()
{
    // Only hands over the callback; the class and the services are registered when Object calls
    // it.
    Object::RegisterClassCallbacks(Shader::GetClassIDStatic(), &RegisterShaderClassAndServices, nullptr,
                                   nullptr);
}

IMPLEMENT_OBJECT_SERIALIZE(Shader)

ShaderLab::IntShader* GetDefaultShaderLabShader()
{
    if (gDefaultIntShader == nullptr)
    {
        ShaderLab::InitializeShaderLab(nullptr);
        ShaderErrors errors;
        std::string name;
        // The length leaves out the terminating zero that sizeof counts.
        gDefaultIntShader =
            ShaderLab::ParseShader(kDefaultShaderText, sizeof(kDefaultShaderText) - 1, errors, name);
        if (!errors.IsEmpty())
            ErrorString("Default Shader has errors! Something is wrong.");
        // Whatever the parser made is used; a shader always has a parsed form.
        if (gDefaultIntShader == nullptr)
            gDefaultIntShader = new ShaderLab::IntShader(name, kDefaultShaderText);
    }
    return gDefaultIntShader;
}

Shader::Shader(BaseAllocator* allocator, ObjectCreationMode mode) : TextAsset(allocator, mode)
{
    // Gives PostLoad below a form to work on. m_OwnsShader stays false, so destroying this shader
    // leaves the shared form alone.
    m_Shader = GetDefaultShaderLabShader();
    // Objects read on the loading thread are completed when they awaken.
    if (mode != kCreateObjectFromNonMainThread)
        PostLoad();
}

Shader::~Shader()
{
    ReleaseParsedShader();
    if (!IsPersistent())
    {
        if (ScriptMapper* mapper = GetScriptMapperPtr())
            mapper->RemoveShader(GetInstanceID());
    }
}

void Shader::ReleaseParsedShader()
{
    // Both point into the parsed form, so they are dropped before it can be deleted.
    m_ShadowCasterPass = m_ShadowCollectorPass = nullptr;
    if (m_OwnsShader)
        delete m_Shader;
    // Lowered here so that the early returns in Parse, which put the shared default in m_Shader,
    // never leave it marked as owned.
    m_OwnsShader = false;
    m_Shader = nullptr;
}

template <class TransferFunction> void Shader::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_DefaultProperties, "m_DefaultProperties");
    // The reference walk also visits the shaders the parsed form took passes
    // from and the fallback, so the unused-asset collector keeps them; files
    // never hold them.
    if constexpr (TransferFunction::IsRemapping())
    {
        // A local list built for this walk: IDs the walk rewrites in it are not stored back into
        // the parsed form.
        std::vector<PPtr<Shader>> used;
        if (m_Shader != nullptr)
            for (int id : m_Shader->GetLoadedShaders())
                used.push_back(PPtr<Shader>::FromInstanceID(id));
        transfer.Transfer(used, "usedScriptsPPtrHack", kTransferInternalField);
        if (m_Shader != nullptr && !m_Shader->GetFallbackName().empty())
        {
            ScriptMapper* mapper = GetScriptMapperPtr();
            // The parsed form knows its fallback by name only, so the object is looked up again at
            // each walk.
            Shader* fallbackShader =
                mapper != nullptr ? mapper->FindShader(m_Shader->GetFallbackName()) : nullptr;
            PPtr<Shader> fallback(fallbackShader);
            transfer.Transfer(fallback, "m_Fallback", kTransferInternalField);
        }
    }
}

void Shader::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // Other kinds of awakening keep the current parsed form, and with it the sheets of the
    // materials built against it.
    if ((mode & kAwakenLoadedFromFile) != 0)
    {
        Parse(m_Script.data(), m_Script.size());
        PostLoad();
    }
}

bool Shader::SetScriptAndApply(const std::string& text)
{
    SetScriptText(text, false);
    Parse(m_Script.data(), m_Script.size());
    PostLoad();
    return IsSupported();
}

// Replaces the parsed form; PostLoad must follow. The loop over m_Users ends only because
// ClearProperties takes its material out of the list, which is why it starts from the front each
// time instead of stepping from a node that is no longer linked.
void Shader::Parse(const char* text, std::size_t length)
{
    m_NeedsParsing = false;
    // m_Shader is null from here until one of the three exits below sets it.
    ReleaseParsedShader();
    // Materials built against the old text build again from the new one.
    while (!m_Users.IsEmpty())
        m_Users.begin()->GetData()->ClearProperties();

    ShaderErrors errors; // not reported by the asset
    std::string name;
    ShaderLab::IntShader* parsed = ShaderLab::ParseShader(text, length, errors, name);
    // Taken before the checks, so a shader that ends on the shared default still has the name the
    // parser gave, and the messages can print it.
    m_ShaderName = name;
    // A device without the fixed-function pipeline may leave only shadow
    // passes in the first subshader: the default pass goes in front so the
    // object still draws.
    if (!gGraphicsCaps.fixedFunctionPipeline && parsed != nullptr && gDefaultIntShader != nullptr &&
        parsed->GetSubShaderCount() > 0 && parsed->GetSubShader(0).HasOnlyShadowPassesLeft() &&
        gDefaultIntShader->GetSubShaderCount() > 0 && !gDefaultIntShader->GetSubShader(0).GetPasses().empty())
    {
        ConsolePrintf("Unsupported: %s\n", m_ShaderName.c_str());
        // Only subshader 0 gets the extra pass, the one Material::SetPass draws with. Its shadow
        // passes move up by one: the pass that was 0 is now 1.
        parsed->GetSubShader(0).AddPassFront(gDefaultIntShader->GetSubShader(0).GetPass(0));
    }
    if (parsed == nullptr)
    {
        ConsolePrintf("Unsupported: %s\n", m_ShaderName.c_str());
        m_Shader = GetDefaultShaderLabShader();
        return;
    }
    if (parsed->GetSubShaderCount() == 0)
    {
        QUELT_LOG_AT(Format("No valid subshaders in '%s'.shader", m_ShaderName.c_str()), kLogModeError,
                     GetInstanceID());
        // m_Shader does not hold this form yet, so ReleaseParsedShader would not delete it later.
        delete parsed;
        m_Shader = GetDefaultShaderLabShader();
        return;
    }
    m_Shader = parsed;
    // Set only on this exit; IsSupported reads it as the sign of a usable text.
    m_OwnsShader = true;
}

void Shader::PostLoad()
{
    if (m_Shader == nullptr)
        m_Shader = GetDefaultShaderLabShader();
    // Runs repeatedly on the shared default, since each shader left on it comes through here.
    m_Shader->PostLoad();

    // Stored values win; the text's defaults fill what the asset lacks.
    AddMissingSavedProperties(m_DefaultProperties, m_Shader->GetDefaultProperties());

    // Cleared first because PostLoad can run again on the same shader, and the search below fills
    // only empty pointers.
    m_ShadowCasterPass = m_ShadowCollectorPass = nullptr;
    const int lightMode = ShaderLab::GetTagID("LIGHTMODE");
    // Subshaders are walked in order and the first match of each kind is kept, so the two may come
    // from different ones: with casters in subshaders 0 and 1 and a collector only in 1, the
    // caster is from 0 and the collector from 1.
    for (int s = 0; s < m_Shader->GetSubShaderCount(); ++s)
        for (ShaderLab::Pass* pass : m_Shader->GetSubShader(s).GetPasses())
        {
            auto tag = pass->m_Tags.find(lightMode);
            if (tag == pass->m_Tags.end())
                continue;
            const char* value = ShaderLab::GetTagString(tag->second).c_str();
            // Tag values are compared as text without regard to case, so "ShadowCaster" matches.
            if (m_ShadowCasterPass == nullptr && strcasecmp(value, "SHADOWCASTER") == 0)
                m_ShadowCasterPass = pass;
            if (m_ShadowCollectorPass == nullptr && strcasecmp(value, "SHADOWCOLLECTOR") == 0)
                m_ShadowCollectorPass = pass;
        }
}

const VertexChannelBindings* Shader::SetPass(int subShader, int pass, ShaderLab::PropertySheet& sheet)
{
    GfxDeviceGLES* device = GetGfxDeviceGLES();
    if (device == nullptr || subShader < 0 || subShader >= m_Shader->GetSubShaderCount())
        return nullptr;
    ShaderLab::SubShader& sub = m_Shader->GetSubShader(subShader);
    // With two passes, 0 and 1 are accepted; -1 and 2 give null.
    if (pass < 0 || pass >= static_cast<int>(sub.GetPasses().size()))
        return nullptr;
    return sub.GetPass(pass)->ApplyPass(*device, sheet);
}

int Shader::FindSubShaderWithTagValue(int tag, int value) const
{
    for (int i = 0; i < m_Shader->GetSubShaderCount(); ++i)
    {
        const std::map<int, int>& tags = m_Shader->GetSubShader(i).m_Tags;
        auto found = tags.find(tag);
        // A subshader that has the tag with another value is passed over and the search goes on.
        if (found != tags.end() && found->second == value)
            return i;
    }
    return -1;
}

ShaderLab::PropertySheet* Shader::MakeProperties() const
{
    return new ShaderLab::PropertySheet(m_Shader->GetDefaultProperties());
}

bool Shader::IsSupported() const
{
    // Ownership doubles as the answer: the shared default is never owned, so the object made by
    // GetDefault also reports false while it stands on it.
    return m_OwnsShader;
}

Shader* Shader::GetDefault()
{
    if (Shader* existing = AsShader(Object::FindByInstanceID(gDefaultShaderID)))
        return existing;
    Shader* shader = CreateObjectFromCode<Shader>();
    if (shader == nullptr)
        return nullptr;
    shader->SetObjectFlags(kObjectFlagsBuiltinResource);
    shader->m_NeedsParsing = false; // it stands for the shared default itself
    shader->m_ShaderName = shader->m_Shader->GetName();
    gDefaultShaderID = shader->GetInstanceID();
    return shader;
}

void CleanupShaders()
{
    // The default shader object and material draw with the parsed default:
    // they go with it (a later use makes new ones).
    Material::DestroyDefault();
    // This shader does not own the parsed default, so its destructor leaves it for the delete
    // below.
    DeleteObject(Object::FindByInstanceID(gDefaultShaderID));
    delete gDefaultIntShader;
    gDefaultIntShader = nullptr;
    // Zero makes the next GetDefault create a new object, whose constructor parses the default
    // text again.
    gDefaultShaderID = 0;
    ShaderLab::CleanupShaderLab();
}

Object* LoadByInstanceID(int instanceID)
{
    return PPtrBase::Resolve(instanceID);
}
