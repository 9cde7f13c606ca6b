#include "CameraTestFixture.h"

#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/Light.h"

IMPLEMENT_CLASS(RenderProbe)
IMPLEMENT_CLASS(TestRenderLayer)

void CameraTest::RegisterProbeClass()
{
    RegisterClass_RenderProbe();
    RegisterClass_TestRenderLayer();
    // Not in the class list; drawing tests light their scenes and draw
    // flares with them.
    RegisterClass_Light();
    RegisterClass_Flare();
    RegisterClass_LensFlare();
}
