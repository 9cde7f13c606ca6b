#include "CameraTestFixture.h"

IMPLEMENT_CLASS(RenderProbe)
IMPLEMENT_CLASS(TestRenderLayer)

void CameraTest::RegisterProbeClass()
{
    RegisterClass_RenderProbe();
    RegisterClass_TestRenderLayer();
}
