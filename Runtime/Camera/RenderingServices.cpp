/*
 * Holds the one pointer through which callers reach rendering; it is never null, since setting
 * null restores the do-nothing instance.
 */
#include "Runtime/Camera/RenderingServices.h"

namespace
{
RenderingServices gInertServices;
RenderingServices* gServices = &gInertServices;
} // namespace

RenderingServices& GetRenderingServices()
{
    return *gServices;
}

void SetRenderingServices(RenderingServices* services)
{
    gServices = services != nullptr ? services : &gInertServices;
}

bool AreRenderingServicesInstalled()
{
    return gServices != &gInertServices;
}
