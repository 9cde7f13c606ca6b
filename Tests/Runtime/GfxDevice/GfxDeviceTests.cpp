/*
 * Checks the lifetime of the global graphics device and the services around it. Creation,
 * presenting and time go through whichever PlatformServices is installed, so the tests install a
 * fake one with ScopedService and steer it through function pointers. With nothing installed,
 * inert defaults answer instead. Results are gathered in file-level variables, which the tests
 * that compare them set at their start.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsServices.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Misc/PlatformServices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Outlives the devices, so a destructor can still record its event here.
std::vector<std::string> gEvents;

class FakeDevice : public GfxDevice
{
public:
    ~FakeDevice() override { gEvents.push_back("destroyed"); }
    void PresentFrame() override { gEvents.push_back("present"); }
    bool IsValidState() const override { return true; }
};

GfxDevice* CreateFake()
{
    return new FakeDevice;
}
GfxDevice* CreateNothing()
{
    return nullptr;
}

// The platform's side of the device: creation, presenting, the clock.
class FakePlatform : public PlatformServices
{
public:
    // A null hook means that no device can be made, the same result as CreateNothing.
    GfxDevice* CreateGfxDevice() override { return create != nullptr ? create() : nullptr; }
    void PresentFrame(const GfxPresentStats& stats) override
    {
        if (present != nullptr)
            present(stats, presentUserData);
    }
    double GetTimeSinceStartup() override { return clock != nullptr ? clock() : 0.0; }

    // Plain function pointers, null until a test sets the one it needs. Capturing lambdas do not
    // fit, which is why the hooks keep their state in globals.
    GfxDevice* (*create)() = nullptr;
    void (*present)(const GfxPresentStats&, void*) = nullptr;
    void* presentUserData = nullptr;
    double (*clock)() = nullptr;
};

TEST(GfxDevice, WithoutADeviceTheInertOneAnswers)
{
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);
    EXPECT_EQ(GetGfxDeviceGLES(), nullptr);
    GfxDevice& d = GetGfxDevice();
    EXPECT_FALSE(d.IsValidState()) << "rendering steps must be skipped";
    d.PresentFrame();
    d.BeginFrame();
    d.EndFrame();
    d.InvalidateState();
    // Written through the reference and then reset, which shows that even the inert device has
    // real statistics storage.
    d.GetFrameStats().changes[3] = 5;
    d.ResetFrameStats();
    EXPECT_EQ(d.GetFrameStats().changes[3], 0);
}

TEST(GfxDevice, InitializeUsesThePlatformCreator)
{
    gEvents.clear();
    // Runs before the fake platform is installed, so the default service has to refuse.
    EXPECT_FALSE(InitializeGfxDevice()) << "no creator: no device";
    FakePlatform platform;
    ScopedService<PlatformServices> installed(&platform);
    platform.create = &CreateNothing;
    EXPECT_FALSE(InitializeGfxDevice());
    EXPECT_EQ(GetGfxDevicePtr(), nullptr);

    platform.create = &CreateFake;
    ASSERT_TRUE(InitializeGfxDevice());
    EXPECT_TRUE(GetGfxDevice().IsValidState());
    EXPECT_EQ(GetGfxDeviceGLES(), nullptr) << "not an OpenGL ES device";
    GetGfxDevice().PresentFrame();
    DestroyGfxDevice();
    // The whole list is compared, so the order counts and the failed attempts above must have left
    // no event.
    EXPECT_EQ(gEvents, (std::vector<std::string>{"present", "destroyed"}));
    // After destruction the inert device answers again, so callers can keep using GetGfxDevice.
    EXPECT_FALSE(GetGfxDevice().IsValidState());
}

GfxPresentStats gPresented;
int gPresentCount = 0;
void OnPresent(const GfxPresentStats& s, void* user)
{
    gPresented = s;
    ++gPresentCount;
    // The user pointer must arrive unchanged; the counter's address serves as a recognisable
    // value.
    EXPECT_EQ(user, &gPresentCount);
}

TEST(GfxDevice, PresentHandsTheFrameStatisticsToThePlatform)
{
    gPresentCount = 0;
    // A local device is enough here: the snapshot is passed on directly and the global device is
    // not involved.
    GfxDevice device;
    device.GetFrameStats().draws.calls = 12;
    device.GetFrameStats().draws.clearTicks = 99;
    {
        FakePlatform platform;
        platform.present = &OnPresent;
        platform.presentUserData = &gPresentCount;
        ScopedService<PlatformServices> installed(&platform);
        CallGfxPresentHandler(device.GetFrameStats().Snapshot());
        EXPECT_EQ(gPresentCount, 1);
        EXPECT_EQ(gPresented.drawCalls, 12);
        EXPECT_EQ(gPresented.clearTicks, 99u);
        EXPECT_EQ(gPresented.reservedTicks, 0u);
    }
    // The scope has ended and the fake platform is no longer installed, so this call must not
    // reach OnPresent and the count stays at 1.
    CallGfxPresentHandler(device.GetFrameStats().Snapshot());
    EXPECT_EQ(gPresentCount, 1);
}

// The time FakeClock reports. Tests move it by hand, so spans are exact and need no waiting.
double gNow = 0.0;
double FakeClock()
{
    return gNow;
}

TEST(GfxRunTimer, AccumulatesRunningSpansOnly)
{
    FakePlatform platform;
    platform.clock = &FakeClock;
    ScopedService<PlatformServices> installed(&platform);
    GfxRunTimer t;
    gNow = 10.0;
    t.SetRunning(true);
    gNow = 12.5;
    t.SetRunning(false);
    EXPECT_FLOAT_EQ(t.accumulated, 2.5f);
    gNow = 20.0;
    t.SetRunning(false); // already stopped: nothing more is added
    EXPECT_FLOAT_EQ(t.accumulated, 2.5f);
    t.SetRunning(true);
    gNow = 21.0;
    t.SetRunning(true); // already running: the span keeps its start
    gNow = 22.0;
    t.SetRunning(false);
    // The second span runs from 20 to 22 and adds 2 to the earlier 2.5. Had the repeated start at
    // 21 restarted it, the total would be 3.5.
    EXPECT_FLOAT_EQ(t.accumulated, 4.5f);
}

TEST(GraphicsServices, InertDefaultsUntilInstalled)
{
    GraphicsServices& s = ServiceSlot<GraphicsServices>::Get();
    EXPECT_EQ(s.GetDefaultShader(), nullptr);
    EXPECT_EQ(s.CreateTexture2DObject(4), nullptr);
    EXPECT_FALSE(s.LoadMemoryImageIntoTexture(nullptr, nullptr, 0, false));
    s.InitializeShaderLab(nullptr);
    s.ParseShader(nullptr, "", 0);
    s.UploadQueuedTextures();
    s.SetMasterTextureLimit(1);

    // Overrides one call and inherits the inert defaults for the others. It is declared outside
    // the inner scope so that its count can still be read after it is uninstalled.
    struct CountingUploads : GraphicsServices
    {
        void UploadQueuedTextures() override { ++uploads; }
        int uploads = 0;
    } counting;
    {
        ScopedService<GraphicsServices> installed(&counting);
        ServiceSlot<GraphicsServices>::Get().UploadQueuedTextures();
        EXPECT_EQ(counting.uploads, 1);
    }
    ServiceSlot<GraphicsServices>::Get().UploadQueuedTextures();
    EXPECT_EQ(counting.uploads, 1);
}
} // namespace
