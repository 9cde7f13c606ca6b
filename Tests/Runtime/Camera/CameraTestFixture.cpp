#include "CameraTestFixture.h"

IMPLEMENT_CLASS(RenderProbe)

void CameraTest::RegisterProbeClass()
{
    RegisterClass_RenderProbe();
}
