#include "Runtime/Misc/LoadingServices.h"

#include "Runtime/Serialize/QueltWebStream.h"

namespace
{
LoadingServices gDefaultServices;
LoadingServices* gServices = &gDefaultServices;
} // namespace

void LoadingServices::UpdateWebStreams()
{
    ::UpdateWebStreams();
}

LoadingServices& GetLoadingServices()
{
    return *gServices;
}

void SetLoadingServices(LoadingServices* services)
{
    gServices = services != nullptr ? services : &gDefaultServices;
}
