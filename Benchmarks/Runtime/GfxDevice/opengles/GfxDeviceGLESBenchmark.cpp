// 10,000 small triangles drawn headless, each with a full pass set-up (fog,
// lighting, colour, blend, depth, raster, two texture stages, world matrix,
// texture matrices) as the render loop issues it. Two materials alternate
// every 50 triangles. With the state cache off, every cached value is
// forgotten before each triangle, so every setter reaches GL.
//
// Counters: gl_calls is GL calls per frame of 10,000 triangles.
// Run: cmake --build build --target run_GfxDeviceGLESBenchmark

#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/HeadlessContextGLES.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
// Measures how many GL calls and how much time a frame of small triangles needs, with the state
// cache kept or dropped. A counting table stands between the device and the real GL functions: the
// device calls its entries, each adds one to gCalls and forwards to the same entry in gReal.
// GetScene builds the context, device, textures, materials and vertex data once, and every
// benchmark variant shares that scene. BM_SmallTriangles then runs Scene::Frame and takes the
// growth of gCalls around each frame.
GLESFunctions gReal;
long gCalls = 0;

template <typename F, F GLESFunctions::*M> struct Counted;

// Splits the entry's function pointer type into return type and arguments, so one template fits
// every signature. As the member pointer M is part of the type, two entries with the same
// signature still get separate Call functions, and each is a plain function that needs no captured
// state to know its target.
template <typename R, typename... A, R (*GLESFunctions::*M)(A...)> struct Counted<R (*)(A...), M>
{
    static R GL_APIENTRY Call(A... args)
    {
        ++gCalls;
        return (gReal.*M)(args...);
    }
};

GLESFunctions CountingTable(const GLESFunctions& real)
{
    // Call looks up gReal at the time of each call, so the real table has to stay here as long as
    // the counting one is in use. Passing in a table made by this function would make every entry
    // forward to itself without end.
    gReal = real;
    GLESFunctions t;
#define QUELT_COUNTED(ret, name, args)                                                                       \
    t.name = &Counted<decltype(GLESFunctions::name), &GLESFunctions::name>::Call;
    QUELT_GLES_FUNCTIONS(QUELT_COUNTED)
#undef QUELT_COUNTED
    return t;
}

const int kTriangles = 10000;
const int kSize = 256;

class Sheet : public GfxTexEnvSource
{
public:
    // Indexed directly by a stage's texturePropertyName; Init gives material m the slots 2 * m and
    // 2 * m + 1, so the four names cover 0 to 3.
    int names[4] = {};
    int GetTextureDimension(int) const override { return kTexDim2D; }
    bool IsLightTextureProperty(int) const override { return false; }
    void ApplyTextureStage(GfxDeviceGLES& device, int unit, const GfxTextureStage& stage) override
    {
        device.SetTexture(unit, names[stage.texturePropertyName], kTexDim2D);
        device.StoreTextureTransform(unit, kTexDim2D, kTexGenNone, true, nullptr);
    }
    void GetConstantColor(const GfxTextureStage&, float out[4]) const override
    {
        out[0] = out[1] = out[2] = out[3] = 1.0f;
    }
};

struct Material
{
    const DeviceBlendStateGLES* blend;
    const DeviceDepthStateGLES* depth;
    const DeviceRasterStateGLES* raster;
    GfxTextureStage stages[2];
    CombinerSetGLES* set;
};

struct Scene
{
    // Declared before the device so that it is destroyed after it: members go in reverse order,
    // and the device may still need a current context while it shuts down.
    HeadlessContextGLES context;
    std::unique_ptr<GfxDeviceGLES> device;
    Sheet sheet;
    Material materials[2];
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<float> worlds;

    bool Init()
    {
        if (!context.Create(kSize, kSize))
            return false;
        device.reset(CreateGfxDeviceGLES(CountingTable(GetSystemGLESFunctions())));
        if (!device)
            return false;
        device->SetScreenFramebuffer(context.GetFramebuffer());
        device->SetViewport(0, 0, kSize, kSize);
        // Column by column, as GL reads it: x becomes 2x / 256 - 1, so 0 lands on -1, 128 on 0 and
        // 256 on 1. World units are therefore pixels of the target.
        const float ortho[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        device->SetProjectionMatrix(ortho);
        device->SetViewMatrix(identity);

        std::vector<uint8_t> texels(8 * 8 * 4);
        for (int t = 0; t < 4; ++t)
        {
            for (size_t i = 0; i < texels.size(); ++i)
                texels[i] = static_cast<uint8_t>(i * (t + 3));
            sheet.names[t] = GfxDeviceGLES::CreateTextureID();
            device->ApplyTextureSettings(sheet.names[t], kTexDim2D, kTexFilterBilinear, kTexWrapRepeat, 1,
                                         false);
            // TexImage2D fills whichever texture is bound, so this relies on the
            // ApplyTextureSettings call above leaving the new name bound.
            device->GetGL().TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                       texels.data());
        }
        const uint32_t tex = CombinerArg(kCombSrcTexture, kCombOperandSrcColor);
        const uint32_t prev = CombinerArg(kCombSrcPrevious, kCombOperandSrcColor);
        const uint32_t prim = CombinerArg(kCombSrcPrimaryColor, kCombOperandSrcColor);
        for (int m = 0; m < 2; ++m)
        {
            // The two materials differ in blend, depth and textures, so each switch between them
            // gives the cache real changes to pass on; their raster descriptions are equal.
            Material& mat = materials[m];
            GfxBlendStateDesc b;
            if (m == 1)
            {
                b.srcBlend = b.srcBlendAlpha = kBlendSrcAlpha;
                b.dstBlend = b.dstBlendAlpha = kBlendOneMinusSrcAlpha;
            }
            mat.blend = device->MakeBlendState(b);
            mat.depth = device->MakeDepthState(GfxDepthStateDesc{m == 0, kFuncLEqual});
            mat.raster = device->MakeRasterState(GfxRasterStateDesc{kCullOff, 0, 0.0f});
            mat.stages[0].texturePropertyName = 2 * m;
            mat.stages[0].colorCombiner = MakeCombiner(kCombModulate, tex, prim, 1);
            mat.stages[0].alphaCombiner = MakeCombiner(kCombModulate, tex, prim, 1);
            mat.stages[1].texturePropertyName = 2 * m + 1;
            mat.stages[1].colorCombiner = MakeCombiner(kCombModulate, tex, prev, 2);
            mat.stages[1].alphaCombiner = MakeCombiner(kCombReplace, prev, prev, 1);
            mat.set = device->BuildCombinerSet(2, mat.stages, &sheet);
        }
        // Tiny triangles spread over the target, each with its own world matrix.
        for (int i = 0; i < kTriangles; ++i)
        {
            // The remainder stays within 0 to 251, so a triangle 3 units wide ends at 254 at most,
            // inside the 256 pixels. Triangle 100 goes to x = 3700 % 252 = 172 and y = 9100 % 252
            // = 28. Positions repeat after 252 triangles.
            float x = static_cast<float>((i * 37) % (kSize - 4));
            float y = static_cast<float>((i * 91) % (kSize - 4));
            positions.insert(positions.end(), {0, 0, 3, 0, 0, 3});
            uvs.insert(uvs.end(), {0, 0, 1, 0, 0, 1});
            worlds.insert(worlds.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1});
        }
        const GLESFunctions& gl = device->GetGL();
        gl.EnableClientState(GL_VERTEX_ARRAY);
        // GL keeps the pointer and reads the floats at draw time, so positions and uvs must not
        // grow or be freed after this. Both texture units read the same uvs.
        gl.VertexPointer(2, GL_FLOAT, 0, positions.data());
        for (int u = 0; u < 2; ++u)
        {
            gl.ClientActiveTexture(GL_TEXTURE0 + u);
            gl.EnableClientState(GL_TEXTURE_COORD_ARRAY);
            gl.TexCoordPointer(2, GL_FLOAT, 0, uvs.data());
        }
        device->SetInsideRenderLoop(true);
        return true;
    }

    void Frame(bool cache, bool draw)
    {
        static const float kWhite[4] = {1, 1, 1, 1};
        static const float kClear[4] = {0.1f, 0.1f, 0.2f, 1};
        device->Clear(kGfxClearColor | kGfxClearDepth, kClear, 1.0f, 0);
        device->ResetTextureCombinerCache();
        const GLESFunctions& gl = device->GetGL();
        for (int i = 0; i < kTriangles; ++i)
        {
            if (!cache)
                device->ForgetStateCache();
            // Triangles 0 to 49 use material 0, 50 to 99 material 1, 100 to 149 material 0 again:
            // 200 runs in a frame.
            const Material& mat = materials[(i / 50) & 1];
            device->SwitchFogOff();
            device->ApplyLighting(false, false, kColorMatDisabled);
            device->ApplyColor(kWhite);
            device->ApplyBlendState(mat.blend, 0.0f);
            device->ApplyDepthState(mat.depth);
            device->ApplyRasterState(mat.raster);
            device->SetTextureCombiners(mat.set, &sheet);
            device->SetWorldMatrix(&worlds[static_cast<size_t>(i) * 16]);
            // Follows SetTextureCombiners because the sheet stores its texture transforms while
            // the stages are applied.
            device->ApplyTextureMatrices();
            if (draw)
                gl.DrawArrays(GL_TRIANGLES, i * 3, 3);
        }
        gl.Finish();
    }
};

Scene* GetScene()
{
    // Runs once, at the first call. A failure is remembered as null, so later variants skip as
    // well instead of trying again.
    static Scene* scene = []
    {
        Scene* s = new Scene;
        if (!s->Init())
        {
            delete s;
            return static_cast<Scene*>(nullptr);
        }
        return s;
    }();
    return scene;
}

void BM_SmallTriangles(benchmark::State& state)
{
    Scene* scene = GetScene();
    if (scene == nullptr)
    {
        state.SkipWithError("no headless ES 1.1 context");
        return;
    }
    bool cache = state.range(0) != 0;
    bool draw = state.range(1) != 0;
    scene->Frame(cache, draw); // warm up
    long calls = 0;
    long frames = 0;
    for (auto _ : state)
    {
        // Only the difference counts, which leaves out the calls made by Init, the warm-up frame
        // and earlier variants.
        long before = gCalls;
        scene->Frame(cache, draw);
        calls += gCalls - before;
        ++frames;
    }
    state.counters["gl_calls"] = static_cast<double>(calls) / static_cast<double>(frames);
    state.counters["gl_calls_per_tri"] =
        static_cast<double>(calls) / static_cast<double>(frames) / kTriangles;
    state.SetItemsProcessed(frames * kTriangles);
}
// draw:0 issues the same state without the draw calls: the CPU cost of state
// set-up alone, which the rasterizer's work does not drown.
BENCHMARK(BM_SmallTriangles)
    ->ArgNames({"cache", "draw"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond);
} // namespace
