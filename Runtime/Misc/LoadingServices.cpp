#include "Runtime/Misc/LoadingServices.h"

namespace
{
LoadingServices gInertServices;
LoadingServices* gServices = &gInertServices;
} // namespace

LoadingServices& GetLoadingServices()
{
    return *gServices;
}

void SetLoadingServices(LoadingServices* services)
{
    gServices = services != nullptr ? services : &gInertServices;
}
