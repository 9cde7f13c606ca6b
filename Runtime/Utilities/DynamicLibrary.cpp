/*
 * Opens a library on construction and keeps the first failure as text, which also marks it
 * incomplete.
 */
#include "Runtime/Utilities/DynamicLibrary.h"

#include <dlfcn.h>

DynamicLibrary::DynamicLibrary(const char* fileName) : m_FileName(fileName)
{
    m_Handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (m_Handle == nullptr)
    {
        const char* reason = dlerror();
        m_Error =
            m_FileName + " could not be loaded (" + (reason != nullptr ? reason : "unknown reason") + ")";
    }
}

void* DynamicLibrary::Lookup(const char* name)
{
    // glibc reads a null handle as RTLD_DEFAULT, so dlsym would search the libraries already
    // loaded.
    if (m_Handle == nullptr)
        return nullptr;
    void* function = dlsym(m_Handle, name);
    if (function == nullptr && m_Error.empty())
        m_Error = m_FileName + " lacks " + name;
    return function;
}
