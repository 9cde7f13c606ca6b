#pragma once
// A pass of a subshader: a render state with texture stages (a normal pass),
// a screen grab, or, until resolved, a reference to the passes of another
// shader. Passes are reference counted: fallbacks and UsePass share them.

#include "External/shaderlab/Library/ShaderState.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"

#include <cstdint>
#include <string>
#include <vector>

class ShaderErrors;
class Shader;

namespace ShaderLab
{
// One SetTexture: texture and matrix properties, the two combiner words and
// the constant colour.
using TextureStage = GfxTextureStage;

// The LIGHTMODE tag values, compared without regard to letter case.
enum LightMode
{
    kLightModeAlways = 0,
    kLightModeVertex,
    kLightModeVertexLM,
    kLightModeVertexLMRGBM,
    kLightModeForwardBase,
    kLightModeForwardAdd,
    kLightModePrepassBase,
    kLightModePrepassFinal,
    kLightModeShadowCaster,
    kLightModeShadowCollector,
    kLightModeCount
};

enum
{
    kPassOptionSoftVegetation = 1,
};

class Pass : public ShaderState
{
public:
    enum Type
    {
        kPassNormal = 0,
        kPassUse = 1,
        kPassGrab = 2,
    };

    explicit Pass(Type type) : m_Type(type) {}
    ~Pass() override;

    Type GetType() const { return m_Type; }
    const std::string& GetName() const { return m_Name; }

    // The light mode from the LIGHTMODE tag (without one: VERTEX when lit,
    // else ALWAYS); an unknown value is reported and reads ALWAYS. Also
    // updates the light-mode word (mode << 16 | option bits).
    int GetLightMode();
    uint32_t GetLightModeWord() const { return m_LightModeWord; }
    bool IsShadowPass() const;

    // Whether this device can draw the pass; the first success builds the
    // pass's texture combiners and keeps them. Without a device only the
    // state is checked (the combiners are built when a device applies it).
    bool IsSupported(GfxDeviceGLES* device, const PropertySheet& sheet);
    // A normal pass applies its state and combiners and returns its channel
    // bindings; other passes do nothing here and return null.
    const VertexChannelBindings* ApplyPass(GfxDeviceGLES& device, PropertySheet& sheet);

    // The passes this pass stands for; false for anything but a UsePass.
    virtual bool ResolveUsePass(std::vector<Pass*>& out, std::vector<int>& loadedShaders,
                                ShaderErrors& errors);

    // Works out the channels the pass needs (with the shader's default
    // sheet) into its own record and returns it. A pass that bound channels
    // itself keeps them, its generic texture coordinate spread over stages
    // without coordinate generation; any other pass binds what its lighting,
    // colour material and texture stages read.
    const VertexChannelBindings& UpdateChannels(const PropertySheet& sheet);

    void AddRef() { ++m_RefCount; }
    // The last release deletes the pass.
    void Release();
    int GetRefCount() const { return m_RefCount; }

    std::vector<TextureStage> m_Stages;

private:
    Type m_Type;
    CombinerSetGLES* m_Combiners = nullptr;
    GfxDeviceGLES* m_CombinerDevice = nullptr;
    int m_RefCount = 1;
    uint32_t m_LightModeWord = 0;
    int m_ExplicitChannels = -1; // -1 until the first UpdateChannels decides
};

// The texture the last GrabPass copied the screen into, by instance ID (0:
// none). One for the process, replaced at each grab.
int GetGrabPassTexture();
void SetGrabPassTexture(int instanceID);
// Forgets the grab texture; for when the temporary render buffers it came
// from were destroyed.
void ClearGrabPassTexture();
} // namespace ShaderLab
