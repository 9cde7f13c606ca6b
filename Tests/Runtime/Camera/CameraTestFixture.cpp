#include "CameraTestFixture.h"

#include "Runtime/Camera/Light.h"

IMPLEMENT_CLASS(RenderProbe)
IMPLEMENT_CLASS(TestRenderLayer)

void CameraTest::RegisterProbeClass()
{
    RegisterClass_RenderProbe();
    RegisterClass_TestRenderLayer();
    // Not in the class list; drawing tests light their scenes with it.
    RegisterClass_Light();
}
