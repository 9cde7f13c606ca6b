#pragma once
// Native bodies of the QueltEngine.WWW internal calls. The managed WWW keeps
// the platform's download in its first field ("m_Ptr") and holds one
// reference to it; downloads come from PlatformServices (none without a
// platform: the download then reads as cancelled).

#include "Runtime/Mono/MonoTypes.h"

class WWW;

// Starts the download (headers as key, value, key, value...; a trailing
// unpaired entry is ignored) and keeps it in the object.
void WWW_InitWWW(MonoObject* self, MonoString* url, MonoArray* postData, MonoArray* headers);
// Nothing when the object holds no download; else clears the field, then
// cancels (when asked) and releases the download. On the finaliser thread
// the release is queued for the main thread.
void WWW_DestroyWWW(MonoObject* self, MonoBoolean cancel);
// The error text, null without one; "WWW request was cancelled" once disposed.
MonoString* WWW_get_error(MonoObject* self);
// A new texture of the downloaded image (an unfinished download gives the
// error picture); a disposed download raises NullReferenceException "WWW
// class has already been disposed.".
MonoObject* WWW_get_texture(MonoObject* self);

// The download a managed WWW holds; null for null or a disposed one.
WWW* GetDownloadOfMonoObject(MonoObject* www);
