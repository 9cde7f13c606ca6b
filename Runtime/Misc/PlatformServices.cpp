#include "Runtime/Misc/PlatformServices.h"

#include "Runtime/Utilities/LogAssert.h"

bool PlatformServices::ResolvePathInDocuments(const char* fileName, std::string& path)
{
    ErrorString(Format("The file %s cannot be written: there is no documents folder",
                       fileName != nullptr ? fileName : ""));
    return false;
}
