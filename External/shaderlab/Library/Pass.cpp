/*
 * Decides whether a pass can be drawn, classifies it by its tags and puts it on the device.
 * IsSupported checks capabilities, programs and blending and may build the texture combiners
 * early; ApplyPass applies the render state, builds combiners if this device has none for the
 * pass, and hands back the channel bindings. UpdateChannels works those bindings out, so it has to
 * run first for a pass that bound none itself. A grab pass goes through GrabScreen, which shares
 * one process-wide texture ID with the functions at the end.
 */
#include "External/shaderlab/Library/Pass.h"

#include "External/shaderlab/Library/PropertySheet.h"
#include "External/shaderlab/Library/ShaderTags.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace ShaderLab
{
namespace
{
// Kept in the order of LightMode, because GetLightMode returns the index of the matching name as
// the mode: SHADOWCASTER at index 8 is kLightModeShadowCaster.
const char* const kLightModeNames[kLightModeCount] = {
    "ALWAYS",     "VERTEX",      "VERTEXLM",     "VERTEXLMRGBM", "FORWARDBASE",
    "FORWARDADD", "PREPASSBASE", "PREPASSFINAL", "SHADOWCASTER", "SHADOWCOLLECTOR",
};

// The value string of the tag, or null when the pass lacks it.
const std::string* FindTag(const std::map<int, int>& tags, const char* key)
{
    // The map holds IDs on both sides, so the key is turned into an ID for the search and the
    // value found is turned back into its string.
    auto found = tags.find(GetTagID(key));
    return found != tags.end() ? &GetTagString(found->second) : nullptr;
}
} // namespace

Pass::~Pass()
{
    if (m_Combiners == nullptr)
        return;
    // The device that built the combiners forgets them when it is still the
    // one drawing; otherwise they are only freed.
    if (m_CombinerDevice != nullptr && m_CombinerDevice == GetGfxDeviceGLES())
        m_CombinerDevice->DeleteCombinerSet(m_Combiners);
    else
        delete m_Combiners;
}

void Pass::Release()
{
    // The count starts at 1 for the creator. After a call that may have been the last release, the
    // pointer must not be used again.
    if (--m_RefCount == 0)
        delete this;
}

int Pass::GetLightMode()
{
    int mode = m_Lighting ? kLightModeVertex : kLightModeAlways;
    if (const std::string* value = FindTag(m_Tags, "LIGHTMODE"))
    {
        // With a tag present the lighting default no longer counts. -1 means no match yet; the
        // loop stops once a name matches, and a leftover -1 has to be replaced before the shift
        // below.
        mode = -1;
        for (int i = 0; i < kLightModeCount && mode < 0; ++i)
            if (strcasecmp(value->c_str(), kLightModeNames[i]) == 0)
                mode = i;
        if (mode < 0)
        {
            ErrorString("Invalid lightMode: " + *value);
            mode = kLightModeAlways;
        }
    }
    uint32_t options = 0;
    if (const std::string* value = FindTag(m_Tags, "REQUIREOPTIONS"))
    {
        std::string upper = *value;
        // toupper is undefined for negative char values, hence the unsigned char parameter.
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // The value is searched as a substring, so the option is found among other words too;
        // those words are ignored.
        if (upper.find("SOFTVEGETATION") != std::string::npos)
            options |= kPassOptionSoftVegetation;
    }
    // The mode sits above bit 16 and the options below it: SHADOWCASTER with SOFTVEGETATION gives
    // (8 << 16) | 1, which is 0x80001.
    m_LightModeWord = (static_cast<uint32_t>(mode) << 16) | options;
    return mode;
}

// Reads the tag directly instead of the light-mode word, so it works before GetLightMode has run.
// A pass without the tag is no shadow pass.
bool Pass::IsShadowPass() const
{
    const std::string* value = FindTag(m_Tags, "LIGHTMODE");
    return value != nullptr && (strcasecmp(value->c_str(), "SHADOWCASTER") == 0 ||
                                strcasecmp(value->c_str(), "SHADOWCOLLECTOR") == 0);
}

bool Pass::IsSupported(GfxDeviceGLES* device, const PropertySheet& sheet)
{
    // A grab draws nothing itself, so programs, blending and combiners don't matter; it only needs
    // framebuffer objects.
    if (m_Type == kPassGrab)
        return gGraphicsCaps.framebufferObjects;
    if (m_Type == kPassUse)
        return false;
    // Without a fixed-function pipeline nothing can stand in for a missing stage, so both programs
    // must be there.
    if (!gGraphicsCaps.fixedFunctionPipeline &&
        (GetProgram(kProgramSlotVertex) == nullptr || GetProgram(kProgramSlotFragment) == nullptr))
        return false;
    if (!IsBlendSupported())
        return false;
    // Combiners already held are not rebuilt here, even for another device; ApplyPass notices the
    // change and replaces them.
    if (m_Combiners != nullptr || device == nullptr)
        return true;
    m_Combiners = device->BuildCombinerSet(static_cast<int>(m_Stages.size()), m_Stages.data(), &sheet);
    // The device is recorded only with a set it built. After a failure both members stay null, so
    // the next call tries again.
    m_CombinerDevice = m_Combiners != nullptr ? device : nullptr;
    return m_Combiners != nullptr;
}

namespace
{
// Instance ID of the current grab texture, 0 for none. An ID instead of a pointer lets GrabScreen
// look the texture up again and skip the release when it no longer exists.
int gGrabPassTexture = 0;

// Copies what the current camera drew so far into a temporary texture and
// publishes it as "_GrabTexture", sampled in screen space through an
// eye-linear texture matrix.
void GrabScreen()
{
    const RenderManager* manager = GetRenderManagerPtr();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCameraPtr() : nullptr;
    if (camera == nullptr)
        return;
    // The grab is as large as the active render texture, or else the camera's pixel rectangle
    // rounded to the nearest integer, so 1023.6 becomes 1024.
    int width, height;
    if (const RenderTexture* active = RenderTexture::GetActive())
    {
        width = active->GetWidth();
        height = active->GetHeight();
    }
    else
    {
        const Rectf pixels = camera->GetPixelRect();
        width = static_cast<int>(pixels.width + 0.5f);
        height = static_cast<int>(pixels.height + 0.5f);
    }
    RenderBufferManager& buffers = GetRenderBufferManager();
    if (RenderTexture* previous = dynamic_object_cast<RenderTexture>(LoadByInstanceID(gGrabPassTexture)))
        buffers.ReleaseTempBuffer(previous);
    // Cleared before the new request, so that a failed one leaves no ID of a buffer already given
    // back.
    gGrabPassTexture = 0;
    RenderTexture* grab = buffers.GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32);
    if (grab == nullptr)
        return;
    gGrabPassTexture = grab->GetInstanceID();
    const RectInt rect = RoundRectToPixels(camera->GetRenderRectangle());
    grab->GrabPixels(rect.x, rect.y, rect.width, rect.height);
    // Render textures keep the bottom-left origin here, so the texel size
    // stays positive.
    grab->SetFilterMode(kTexFilterBilinear);

    static FastPropertyName s_GrabTexture;
    // The name index holds only for one generation of the property name table, so it is looked up
    // again whenever the generation changes.
    static unsigned s_Generation = ~0u;
    if (s_Generation != FastPropertyName::GetTableGeneration())
    {
        s_GrabTexture.Init("_GrabTexture");
        s_Generation = FastPropertyName::GetTableGeneration();
    }
    SetGlobalTextureProperty(grab, s_GrabTexture.index);
    // Clip space to texture space: x, y and z from -1..1 to 0..1.
    Matrix4x4f toTexture;
    toTexture.SetIdentity();
    toTexture.Get(0, 0) = 0.5f;
    toTexture.Get(1, 1) = 0.5f; // upright: render textures keep the bottom-left origin
    toTexture.Get(2, 2) = 0.5f;
    // The offsets are in the fourth column and so get multiplied by w. That makes the mapping
    // right before the perspective divide: x = -w gives 0 and x = w gives w, which divide to 0 and
    // 1.
    toTexture.Get(0, 3) = toTexture.Get(1, 3) = toTexture.Get(2, 3) = 0.5f;
    // The projection alone is enough, without a view matrix, because eye-linear generation
    // supplies positions already in eye space.
    const Matrix4x4f matrix = toTexture * camera->GetProjectionMatrix();
    TexEnv& env = GetGlobalProperties().GetOrCreateTexEnv(s_GrabTexture.index);
    env.SetMatrix(matrix.GetPtr());
    env.SetTexGenMode(kTexGenEyeLinear);
}
} // namespace

const VertexChannelBindings* Pass::ApplyPass(GfxDeviceGLES& device, PropertySheet& sheet)
{
    if (m_Type == kPassGrab)
        GrabScreen();
    if (m_Type != kPassNormal)
        return nullptr;
    ApplyState(device, sheet);
    // Combiners belong to the device that built them, so a set from another device is freed and
    // built anew. This also covers a pass whose set was not built in IsSupported.
    if (m_Combiners == nullptr || m_CombinerDevice != &device)
    {
        if (m_Combiners != nullptr)
            delete m_Combiners;
        m_Combiners = device.BuildCombinerSet(static_cast<int>(m_Stages.size()), m_Stages.data(), &sheet);
        m_CombinerDevice = m_Combiners != nullptr ? &device : nullptr;
    }
    device.SetTextureCombiners(m_Combiners, &sheet);
    return &m_Channels;
}

const VertexChannelBindings& Pass::UpdateChannels(const PropertySheet& sheet)
{
    const int kGenericTexCoord = 4;
    // Decided once, before m_Channels is first overwritten at the end. Tested again later, the
    // computed bindings would look like ones the pass had made itself.
    if (m_ExplicitChannels < 0)
        m_ExplicitChannels = m_Channels.GetTargetMask() != 0 ? 1 : 0;
    const bool vertexProgram = GetProgram(kProgramSlotVertex) != nullptr;
    if (m_ExplicitChannels == 1)
    {
        const int generic = m_Channels.GetSourceForTarget(kGenericTexCoord);
        if (!vertexProgram && generic >= 0)
        {
            for (std::size_t i = 0; i < m_Stages.size() && i < 8; ++i)
            {
                const TexEnv* env = sheet.GetTexEnv(m_Stages[i].texturePropertyName);
                // Stages that generate their coordinates are left out, since they don't read a
                // texture coordinate channel. Stage 2 would get the generic source on
                // kVertexCompTexCoord0 + 2.
                if (env != nullptr && env->GetTexGenMode() == kTexGenNone)
                    m_Channels.Bind(generic, kVertexCompTexCoord0 + static_cast<int>(i));
            }
        }
        m_Channels.Unbind(kGenericTexCoord);
        return m_Channels;
    }

    VertexChannelBindings channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    if (m_Lighting)
        channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    if (m_ColorMaterial != kColorMatDisabled)
        channels.Bind(kShaderChannelColor, kVertexCompColor);
    // Each stage asks for what its coordinate generation reads; a stage without an environment in
    // the sheet counts as kTexGenNone.
    for (std::size_t i = 0; i < m_Stages.size() && i < 8; ++i)
    {
        const TexEnv* env = sheet.GetTexEnv(m_Stages[i].texturePropertyName);
        switch (env != nullptr ? env->GetTexGenMode() : kTexGenNone)
        {
        // Object-space generation works from the position, which is bound already.
        case kTexGenObject:
            break;
        case kTexGenSphereMap:
        case kTexGenCubeReflect:
        case kTexGenCubeNormal:
            channels.Bind(kShaderChannelNormal, kVertexCompNormal);
            break;
        default:
            channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0 + static_cast<int>(i));
            break;
        }
    }
    // With a fragment program but no vertex program, the coordinates still come from
    // fixed-function channels, so the program's parameter lists add the ones their textures need.
    if (!vertexProgram)
        if (SubProgramSet* fragment = GetProgram(kProgramSlotFragment))
            for (const ProgramParamList* list : fragment->GetLists())
                list->BindTextureChannels(channels, sheet);
    m_Channels = channels;
    return m_Channels;
}

// The base version resolves nothing and leaves all three arguments untouched.
bool Pass::ResolveUsePass(std::vector<Pass*>&, std::vector<int>&, ShaderErrors&)
{
    return false;
}

int GetGrabPassTexture()
{
    return gGrabPassTexture;
}

// Changes only the ID. A buffer known by the old ID is not released here; the next GrabScreen
// releases whatever the ID names by then.
void SetGrabPassTexture(int instanceID)
{
    gGrabPassTexture = instanceID;
}

void ClearGrabPassTexture()
{
    gGrabPassTexture = 0;
}
} // namespace ShaderLab
