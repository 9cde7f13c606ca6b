#pragma once
// A shared library opened when it is first needed instead of at start-up,
// with its functions looked up by name. The library stays loaded for the
// life of the process.
//
//   DynamicLibrary curl("libcurl.so.4");
//   curl.Resolve(easyInit, "curl_easy_init");
//   if (!curl.IsComplete())
//       ErrorString("Downloads are not available: " + curl.GetError());

#include <string>

class DynamicLibrary
{
public:
    explicit DynamicLibrary(const char* fileName);

    // Sets `function` to the library's function of that name, or to null
    // (the library is then incomplete).
    template <class Function> void Resolve(Function& function, const char* name)
    {
        function = reinterpret_cast<Function>(Lookup(name));
    }

    // Opened, and every name looked up so far was found.
    bool IsComplete() const { return m_Error.empty(); }
    // Why not: the loader's reason, or the first name that was missing.
    const std::string& GetError() const { return m_Error; }

private:
    void* Lookup(const char* name);

    void* m_Handle = nullptr;
    std::string m_FileName;
    std::string m_Error;
};
