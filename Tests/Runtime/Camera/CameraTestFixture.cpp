#include "CameraTestFixture.h"

IMPLEMENT_CLASS(RenderProbe)
IMPLEMENT_CLASS(TestRenderTexture)
IMPLEMENT_CLASS(TestRenderLayer)

void CameraTest::RegisterProbeClass()
{
    RegisterClass_RenderProbe();
    RegisterClass_TestRenderTexture();
    RegisterClass_TestRenderLayer();
}
