/*
 * Ties a managed WWW object to a platform download through a pointer in one of its fields.
 * WWW_InitWWW starts the download and stores the pointer, the getters read it back and question
 * the platform, and WWW_DestroyWWW clears it and passes the download on for release. A null
 * pointer means there is no download, and each reader tests for it before asking the platform.
 */
#include "Runtime/Export/WWWBindings.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

#include <string>
#include <vector>

namespace
{
PlatformServices& DownloadPlatform()
{
    return ServiceSlot<PlatformServices>::Get();
}

// Looks the field up by name on the object's class, so the name must match the managed
// declaration. A null object gives no field, and the callers then skip the access.
MonoClassField* DownloadField(MonoObject* www)
{
    if (www == nullptr)
        return nullptr;
    return mono_class_get_field_from_name(mono_object_get_class(www), "m_Ptr");
}

void SetDownload(MonoObject* www, WWW* download)
{
    // Mono copies a value field from the address it is given, hence &download and not download.
    if (MonoClassField* field = DownloadField(www))
        mono_field_set_value(www, field, &download);
}

void ReleaseDownload(void* download)
{
    DownloadPlatform().DestroyDownload(static_cast<WWW*>(download), false);
}

// A separate function from ReleaseDownload because the release callback receives just the pointer,
// leaving no room for a cancel flag.
void CancelAndReleaseDownload(void* download)
{
    DownloadPlatform().DestroyDownload(static_cast<WWW*>(download), true);
}
} // namespace

WWW* GetDownloadOfMonoObject(MonoObject* www)
{
    // Starts as null so that an object without the field reads as holding no download.
    WWW* download = nullptr;
    if (MonoClassField* field = DownloadField(www))
        mono_field_get_value(www, field, &download);
    return download;
}

void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* headers)
{
    std::vector<std::string> keysAndValues;
    const int headerCount = GetMonoArrayLengthOrZero(headers);
    keysAndValues.reserve(static_cast<std::size_t>(headerCount));
    for (int i = 0; i < headerCount; ++i)
        keysAndValues.push_back(MonoStringToStd(mono_array_get(headers, MonoString*, i)));
    const std::uint8_t* body = nullptr;
    // Stays -1 without post data, which keeps that case apart from an empty array, whose length is
    // 0.
    int bodyLength = -1;
    if (postData != nullptr)
    {
        // Points at the first byte inside the managed array; no copy is made here.
        body = reinterpret_cast<const std::uint8_t*>(mono_array_addr_with_size(postData, 1, 0));
        bodyLength = GetMonoArrayLength(postData);
    }
    SetDownload(self, DownloadPlatform().StartDownload(MonoStringToStd(url).c_str(), body, bodyLength,
                                                       keysAndValues));
}

void WWW_DestroyWWW(MonoObject* self, MonoBoolean cancel)
{
    WWW* download = GetDownloadOfMonoObject(self);
    if (download == nullptr)
        return;
    // Cleared before the release, so a later destroy call finds null and returns, and the
    // reference is given up once.
    SetDownload(self, nullptr);
    ReleaseOnMainThread(cancel ? &CancelAndReleaseDownload : &ReleaseDownload, download);
}

MonoString* WWW_get_error(MonoObject* self)
{
    WWW* download = GetDownloadOfMonoObject(self);
    if (download == nullptr)
        return CreateMonoString("WWW request was cancelled");
    const char* error = DownloadPlatform().GetDownloadError(download);
    return error != nullptr ? CreateMonoString(error) : nullptr;
}

MonoObject* WWW_get_texture(MonoObject* self)
{
    WWW* download = GetDownloadOfMonoObject(self);
    if (download == nullptr)
    {
        RaiseNullReferenceExceptionFormatted("WWW class has already been disposed.");
        return nullptr;
    }
    Texture2D* texture = CreateTexture2DObject(kAwakenFromScriptOrClone);
    if (texture == nullptr)
        return nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    // Without a body the loader still runs, on null data of size 0, so the script gets a texture
    // either way.
    if (DownloadPlatform().GetDownloadBody(download, data, size))
        LoadMemoryImageIntoTexture(*texture, data, size);
    else
        LoadMemoryImageIntoTexture(*texture, nullptr, 0);
    return ObjectToMonoObject(texture);
}
