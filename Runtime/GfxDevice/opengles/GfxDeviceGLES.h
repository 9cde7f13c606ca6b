#pragma once
// The OpenGL ES 1.1 device. It keeps the last value it gave GL for every
// bit of fixed-function state and skips calls whose value already holds;
// after InvalidateState every cached value is "unknown" (-1, -1.0 or -1000.0).
// All operations run on the main thread. GL is reached only through the
// device's function table (GLESFunctions).
//
// Creation: with a current ES 1.x context, CreateGfxDeviceGLES() runs the
// capability probe into gGraphicsCaps and constructs the device; install it
// with SetGfxDevice(). Headless runs make the context with HeadlessContextGLES
// and tell the device which framebuffer is the screen.

#include "Runtime/GfxDevice/GfxCapabilities.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/CombinerGLES.h"
#include "Runtime/GfxDevice/opengles/GLESFunctions.h"
#include "Runtime/GfxDevice/opengles/RenderTextureGLES.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

enum
{
    kMaxSupportedTextureUnitsGLES = 8,
    kMaxSupportedVertexLightsGLES = 8,
    kMaxAppliedTextureSlots = 12,
    kQuadIndexTableQuads = 256,
    kImmediateBatchVertices = 252, // immediate vertices drawn per batch
};

// The largest upload conversion buffer kept between uploads: a 512 x 512
// RGBA level. A larger one is freed when its upload ends.
constexpr size_t kUploadScratchKeptBytes = 1024 * 1024;

class GLESVBO;
class DynamicGLESVBO;

// One immediate-mode vertex (92 bytes).
struct ImmediateVertexGLES
{
    float position[3];
    float normal[3];
    uint8_t color[4]; // R, G, B, A
    float texCoords[kMaxSupportedTextureUnitsGLES][2];
};
static_assert(sizeof(ImmediateVertexGLES) == 92, "immediate vertices are 92 bytes");

// How lit geometry keeps its normals unit length.
enum NormalizationMode
{
    kNormalizationNone = 0,    // no scale: neither GL_NORMALIZE nor GL_RESCALE_NORMAL
    kNormalizationFull = 1,    // GL_NORMALIZE (so is any value but 0 and 2)
    kNormalizationRescale = 2, // uniform scale: GL_RESCALE_NORMAL
};

struct DeviceDepthStateGLES
{
    GfxDepthStateDesc sourceState;
    GLenum depthFunc;
};

struct DeviceBlendStateGLES
{
    GfxBlendStateDesc sourceState;
    uint8_t renderTargetWriteMask;
    GLenum alphaFunc;
};

struct DeviceRasterStateGLES
{
    GfxRasterStateDesc sourceState;
};

struct TextureUnitStateGLES
{
    int texID;
    uint32_t color; // last colour combiner word
    uint32_t alpha; // last alpha combiner word
    int texGen;
    float matrix[16];
    float bias;
    bool identityMatrix;
    bool identityLoaded;
    bool enabled;

    void Invalidate();
};

struct LightStateGLES
{
    int enabled;
    float attenQuad;
    float spotAngle;
};

// Orders descriptions field by field so equal descriptions find one object.
struct GfxStateDescLess
{
    bool operator()(const GfxDepthStateDesc& a, const GfxDepthStateDesc& b) const
    {
        return std::tie(a.depthWrite, a.depthFunc) < std::tie(b.depthWrite, b.depthFunc);
    }
    bool operator()(const GfxBlendStateDesc& a, const GfxBlendStateDesc& b) const
    {
        return std::tie(a.srcBlend, a.dstBlend, a.srcBlendAlpha, a.dstBlendAlpha, a.renderTargetWriteMask,
                        a.alphaTest, a.alphaToMask) < std::tie(b.srcBlend, b.dstBlend, b.srcBlendAlpha,
                                                               b.dstBlendAlpha, b.renderTargetWriteMask,
                                                               b.alphaTest, b.alphaToMask);
    }
    bool operator()(const GfxRasterStateDesc& a, const GfxRasterStateDesc& b) const
    {
        return std::tie(a.cullMode, a.depthBias, a.slopeScaledDepthBias) <
               std::tie(b.cullMode, b.depthBias, b.slopeScaledDepthBias);
    }
};

// The state-cache record.
struct DeviceStateGLES
{
    // The render-texture framebuffer object (0: none yet). A state reset
    // keeps it: the object stays valid and is reused.
    GLuint framebuffer;

    int depthFunc;
    int depthWrite;
    int blending;
    int srcBlend, destBlend, srcBlendAlpha, destBlendAlpha; // GL factors
    int alphaFunc;
    float alphaValue;
    int culling;

    // Winding flags: front face is GL_CW when an even number is set.
    bool appBackfaceMode;  // mirrored transform
    bool userBackfaceMode; // reserved, never set
    bool invertProjMatrix;

    int normalization;
    int scissor;
    int lighting;

    float matDiffuse[4], matAmbient[4], matSpecular[4], matEmissive[4];
    float ambient[4];
    float matShininess;
    int colorMaterial;
    float offsetFactor, offsetUnits;
    int colorWriteMask;
    float color[4];

    TextureUnitStateGLES textures[kMaxSupportedTextureUnitsGLES];
    int activeTextureUnit;
    LightStateGLES lights[kMaxSupportedVertexLightsGLES];

    int viewport[4];
    int scissorRect[4];

    const CombinerSetGLES* lastCombiner;
    const GfxTexEnvSource* lastSheet;

    std::map<GfxBlendStateDesc, DeviceBlendStateGLES, GfxStateDescLess> blendStates;
    std::map<GfxDepthStateDesc, DeviceDepthStateGLES, GfxStateDescLess> depthStates;
    std::map<GfxRasterStateDesc, DeviceRasterStateGLES, GfxStateDescLess> rasterStates;

    const DeviceBlendStateGLES* currentBlend;
    const DeviceDepthStateGLES* currentDepth;
    const DeviceRasterStateGLES* currentRaster;

    uint16_t quadIndices[kQuadIndexTableQuads * 6];

    float viewMatrix[16];
    float worldMatrix[16];
    float projectionMatrix[16];

    DeviceStateGLES();
    // Every cached value back to unknown; touches no GL.
    void Reset();
};

// One entry of the device's texture parameter list (scale and offset by
// property name).
struct TexEnvParamGLES
{
    int reserved[2];
    int nameIndex;
    float value[4];
};

class GfxDeviceGLES : public GfxDevice
{
    friend class GLESVBO;

public:
    explicit GfxDeviceGLES(const GLESFunctions& gl);
    ~GfxDeviceGLES() override;

    // Frame bracket (GfxDevice).
    void PresentFrame() override;
    void BeginFrame() override {}
    void EndFrame() override;
    bool IsValidState() const override { return true; }
    void InvalidateState() override;

    // Every cached value back to unknown without InvalidateState's GL calls:
    // for use after code outside the device changed GL state.
    void ForgetStateCache();

    int GetRenderer() const { return m_Renderer; }
    // Unique for each device the process makes: a device made where a
    // destroyed one lived has another serial, so objects that cache the
    // device's state objects can tell them stale.
    std::uint64_t GetSerial() const { return m_Serial; }
    bool UsesUprightRenderTextures() const { return m_UprightRenderTextures; }
    bool UsesHalfTexelOffset() const { return m_HalfTexelOffset; }

    // --- Clearing, viewport, scissor, read-back
    void Clear(int flags, const float color[4], float depth, int stencil);
    void SetViewport(int x, int y, int width, int height);
    void GetViewport(int out[4]) const;
    void SetScissorRect(int x, int y, int width, int height);
    void GetScissorRect(int out[4]) const;
    void EnableScissor(bool on);
    // RGBA bytes, bottom row first, into out (width * height * 4 bytes).
    // False, with an error reported, when the arguments are bad, the target
    // framebuffer is incomplete or GL reports an error.
    bool ReadPixels(int x, int y, int width, int height, uint8_t* out);

    // --- Texture names
    static int CreateTextureID();

    // --- State objects
    const DeviceDepthStateGLES* MakeDepthState(const GfxDepthStateDesc& desc);
    const DeviceBlendStateGLES* MakeBlendState(const GfxBlendStateDesc& desc);
    const DeviceRasterStateGLES* MakeRasterState(const GfxRasterStateDesc& desc);
    void ApplyDepthState(const DeviceDepthStateGLES* state);
    void ApplyBlendState(const DeviceBlendStateGLES* state, float alphaRef);
    void ApplyRasterState(const DeviceRasterStateGLES* state);

    // --- Fixed-function fog, lighting, material, colour
    void ApplyFog(const GfxFogParams& fog);
    void SwitchFogOff();
    void ApplyLighting(bool on, bool separateSpecular, int colorMaterial);
    void ApplyMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                       const float emissive[4], float shininess);
    void ApplyColor(const float color[4]);
    void SetAmbient(const float color[4]);

    // --- Lights
    void SetLight(int index, const GfxVertexLight& light);
    void EnableLight(int index);
    void DisableLights(int firstIndex);

    // --- Winding, normalisation, matrices (column-major float[16])
    // mode: 0 none, 2 rescale, anything else normalize.
    // mode: NormalizationMode.
    void SetNormalizationAndBackface(int mode, bool mirrored);
    void SetInvertProjectionMatrix(bool invert);
    bool GetInvertProjectionMatrix() const { return m_State.invertProjMatrix; }
    void SetWorldMatrix(const float m[16]);
    void SetViewMatrix(const float m[16]);
    void SetProjectionMatrix(const float m[16]);
    void SetWorldMatrix(const Matrix4x4f& m) { SetWorldMatrix(m.GetPtr()); }
    void SetViewMatrix(const Matrix4x4f& m) { SetViewMatrix(m.GetPtr()); }
    void SetProjectionMatrix(const Matrix4x4f& m) { SetProjectionMatrix(m.GetPtr()); }
    const float* GetWorldMatrix() const { return m_State.worldMatrix; }
    const float* GetViewMatrix() const { return m_State.viewMatrix; }
    const float* GetProjectionMatrix() const { return m_State.projectionMatrix; }

    // --- Texture units
    void ActiveTextureUnit(int unit);
    void SetTexture(int unit, int textureName, int dimension);
    void DisableTextureUnit(int unit);
    void DestroyTextureName(int textureName);
    bool IsTextureName(int textureName);
    void ApplyTextureSettings(int textureName, int dimension, int filter, int wrap, int anisoLevel,
                              bool hasMipmaps);
    void ApplyTextureBias(int unit, float bias);
    void StoreTextureTransform(int unit, int dimension, int texGen, bool identity, const float matrix[16]);
    bool IsTexGenActive(int unit) const;
    bool IsSphereMapActive(int unit) const;
    void UploadTextureImage3D();
    void UploadTextureImageCube();
    // Texture upload (TexturesGLES.cpp): the levels of one image, level 0
    // first, dataSize bytes in all. firstUpload and lightmapFormat are not
    // used on this device.
    void UploadTextureImage2D(int textureName, int dimension, const uint8_t* data, size_t dataSize, int width,
                              int height, int format, int mipCount, bool firstUpload, int skipTopLevels,
                              int lightmapFormat);
    // Replaces part of an uploaded level of a format the device takes
    // without conversion; other formats are refused with an error.
    void UploadTextureSubData2D(int textureName, int level, int x, int y, int width, int height, int format,
                                const uint8_t* data);
    // Bytes of the conversion buffer kept for the next upload (at most
    // kUploadScratchKeptBytes between uploads).
    size_t GetUploadScratchCapacity() const { return m_UploadScratchBytes; }

    // --- Combiners
    // Null when this device cannot run the stages.
    CombinerSetGLES* BuildCombinerSet(int stageCount, const GfxTextureStage* stages,
                                      const GfxTexEnvSource* sheet);
    void SetTextureCombiners(const CombinerSetGLES* set, GfxTexEnvSource* sheet);
    void DeleteCombinerSet(CombinerSetGLES*& set);
    void ResetTextureCombinerCache();
    // Loads the texture matrices of the enabled units; draws call it last.
    void ApplyTextureMatrices();

    // --- Vertex buffers
    // A buffer of the kind (VBO::Kind); the device keeps track of it until
    // DeleteVBO. Buffers outliving the device are detached when it goes.
    VBO* CreateVBO(int kind);
    void DeleteVBO(VBO* vbo);
    // The one dynamic buffer, made on first use; a state reset deletes it.
    DynamicVBO* GetDynamicVBO();
    // Every client-side array off; the enabled-arrays record becomes empty.
    void DisableClientArrays();
    // Enables the arrays the assigns name (minus those fed by missing or
    // absent channels) by difference with the arrays already on, and points
    // them into the stream; presentChannels are the stream's channels.
    void BindVertexArrays(const VertexChannelBindings& assigns, const VertexStreamRecord& stream,
                          uint32_t missingChannels, uint32_t presentChannels);
    // The targets whose arrays are on (bit n for target n).
    static uint32_t GetEnabledVertexArrays();
    // Adds one draw to the frame statistics.
    void RecordDraw(int triangles, int primitives, int vertices, uint64_t ticks);
    // Draws the whole quads among vertexCount vertices (four a quad) with the
    // quad index table given; returns the triangles drawn.
    int DrawQuads(int vertexCount, const uint16_t* quadIndices);

    // --- Immediate mode: begin, colour, coordinates, vertex, end. Vertices
    // are drawn in batches of 252 with client-side arrays.
    void ImmediateBegin(int primitive);
    // Components clamped to 0..1 and stored as bytes (truncated).
    void ImmediateColor(float r, float g, float b, float a);
    void ImmediateTexCoordEveryUnit(float s, float t);
    void ImmediateVertex(float x, float y, float z);
    void ImmediateEnd();
    const std::vector<ImmediateVertexGLES>& GetImmediateVertices() const { return m_ImmediateVertices; }
    const ImmediateVertexGLES& GetImmediateCurrentVertex() const { return m_ImmediateCurrent; }

    // --- Applied-object records
    GfxAppliedObject& GetAppliedTextureSlot(int unit) { return m_AppliedTextures[unit]; }
    GfxAppliedObject& GetAppliedLightSlot(int light) { return m_AppliedLights[light]; }
    void ClearAppliedLightSlots();
    void SetTexEnvScaleOffsetByID(int nameIndex, float x, float y, float z, float w);

    // --- Targets (set by the render-surface code and the platform layer)
    // The framebuffer drawn to when the screen is the target (0 for a
    // window, the offscreen framebuffer when headless). Unless the platform
    // names it, the first switch of targets reads the one bound then.
    void SetScreenFramebuffer(GLuint framebuffer)
    {
        m_ScreenFramebuffer = framebuffer;
        m_ScreenFramebufferKnown = true;
    }
    GLuint GetScreenFramebuffer() const { return m_ScreenFramebuffer; }
    void SetRenderTextureActive(bool active, bool hasColorBuffer);
    bool IsRenderTextureActive() const { return m_RenderTextureActive; }
    bool ActiveTargetHasColor() const { return m_ActiveTargetHasColor; }

    // --- Render surfaces (RenderTextureGLES.cpp)
    // Null (out bytes 0) without framebuffer objects, for a size that is not
    // a power of two on a device without such render textures, for a cube
    // and for a format the device lacks. A depth format gets a surface
    // without any GL image.
    RenderSurfaceGLES* CreateColorSurface(int textureName, int width, int height, int format, bool powerOfTwo,
                                          bool cube, bool mipmaps, int& outBytes);
    // With a texture name: a 16-bit depth texture; without: no GL object
    // for depth format 0, else a 16- or 24-bit depth renderbuffer.
    RenderSurfaceGLES* CreateDepthSurface(int textureName, int width, int height, int depthFormat,
                                          bool powerOfTwo, int& outBytes);
    // Deletes the surface's GL objects and the surface and sets the
    // reference to null. Destroying an active surface is reported and the
    // screen becomes the target. Invalidates the state cache.
    void DestroyRenderSurface(RenderSurfaceGLES*& surface);
    // Makes the pair the target (both null: the screen). Nothing when they
    // are the active ones already. A pair that does not make a complete
    // framebuffer is reported and refused: the screen becomes the target.
    // Returns whether the target changed.
    bool SetRenderTargets(RenderSurfaceGLES* color, RenderSurfaceGLES* depth, int face);
    RenderSurfaceGLES* GetActiveColorSurface() const { return m_ActiveColorSurface; }
    RenderSurfaceGLES* GetActiveDepthSurface() const { return m_ActiveDepthSurface; }
    int GetActiveFace() const { return m_ActiveFace; }
    // Copies the rectangle of the current framebuffer into the surface's
    // texture, at its lower left corner.
    void GrabIntoRenderTexture(RenderSurfaceGLES* color, int x, int y, int width, int height);

    // Inside the render loop a repeated combiner set and sheet are skipped.
    void SetInsideRenderLoop(bool inside) { m_InsideRenderLoop = inside; }

    // Screen orientation source (1 portrait, 2 upside down, 3 and 4
    // landscape); default: always 1, no pre-rotation.
    using OrientationSource = int (*)();
    void SetOrientationSource(OrientationSource source);
    // The orientation screen drawing is pre-rotated to.
    int GetScreenOrientation() const { return m_Orientation(); }

    // GL error checks after device operations: on by default in debug
    // builds. A failed check reports the GL error and the operation.
    void SetGLErrorChecks(bool on) { m_CheckGLErrors = on; }
    bool CheckGLErrors(const char* operation);

    const GLESFunctions& GetGL() const { return m_GL; }
    const DeviceStateGLES& GetState() const { return m_State; }
    const uint16_t* GetQuadIndices() const { return m_State.quadIndices; }
    const GfxFogParams& GetFogCache() const { return m_Fog; }

private:
    void InitState();
    // A surface record, after the checks both kinds share (null when they
    // fail); makes the framebuffer object on first need.
    RenderSurfaceGLES* NewRenderSurface(int textureName, int width, int height, int format, bool powerOfTwo,
                                        bool isColor);
    void ApplyFrontFace();
    void ApplyCombinerWords(int unit, uint32_t color, uint32_t alpha);
    bool CheckUnit(int unit, const char* operation) const;
    // The conversion buffer of an upload, at least bytes long (its contents
    // undefined); null, reported, when the memory cannot be had.
    uint8_t* GetUploadScratch(size_t bytes);
    // Frees the buffer when it is larger than what is kept between uploads.
    void TrimUploadScratch();

    GLESFunctions m_GL;
    DeviceStateGLES m_State;
    GfxFogParams m_Fog;
    int m_Renderer;
    bool m_UprightRenderTextures;
    bool m_HalfTexelOffset;

    GfxAppliedObject m_AppliedTextures[kMaxAppliedTextureSlots];
    GfxAppliedObject m_AppliedLights[kMaxSupportedVertexLightsGLES];
    TexEnvParamGLES m_TexEnvParams[8];
    int m_TexEnvParamCount;

    GLuint m_ScreenFramebuffer;
    bool m_ScreenFramebufferKnown = false;
    RenderSurfaceGLES* m_ActiveColorSurface = nullptr;
    RenderSurfaceGLES* m_ActiveDepthSurface = nullptr;
    int m_ActiveFace = -1;
    bool m_RenderTextureActive;
    bool m_ActiveTargetHasColor;
    bool m_InsideRenderLoop;
    bool m_CheckGLErrors;
    std::uint64_t m_Serial;
    OrientationSource m_Orientation;

    List<GLESVBO> m_VBOs; // every buffer this device made and has not deleted
    std::unique_ptr<DynamicGLESVBO> m_DynamicVBO;
    std::vector<ImmediateVertexGLES> m_ImmediateVertices;
    ImmediateVertexGLES m_ImmediateCurrent;
    int m_ImmediatePrimitive;
    // Converted levels on their way to GL: one buffer reused by every
    // upload, never cleared (the conversion writes every byte it sends).
    uint8_t* m_UploadScratch = nullptr;
    size_t m_UploadScratchBytes = 0;
};

// Keeps an owner's buffer usable: one whose device went away is deleted, and
// a missing one is made on the current device (vbo stays null without one).
// True when a new buffer was made: its owner fills it again.
bool RenewVBO(VBO*& vbo, int kind);

// Fills quads * 6 indices: quad q as the triangles (4q+1, 4q+2, 4q) and
// (4q+2, 4q+3, 4q).
void BuildQuadIndices(uint16_t* indices, int quads);

// Probes the current context into gGraphicsCaps, then makes the device.
GfxDeviceGLES* CreateGfxDeviceGLES(const GLESFunctions& gl);
GfxDeviceGLES* CreateGfxDeviceGLES();

// Capability probe and extension test (GfxCapabilitiesGLES.cpp).
void ProbeGLESCapabilities(const GLESFunctions& gl, GfxCapabilities& caps);
// Against the extension string fetched by the last probe.
bool QueryGLESExtension(const char* name);
