#include "Runtime/Export/PlayerPrefsBindings.h"

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"
#include "Runtime/Mono/MonoUtility.h"

MonoBoolean PlayerPrefs_TrySetInt(MonoString* key, int value)
{
    return PlayerPrefs::SetInt(MonoStringToStd(key), value) ? 1 : 0;
}

MonoBoolean PlayerPrefs_TrySetFloat(MonoString* key, float value)
{
    return PlayerPrefs::SetFloat(MonoStringToStd(key), value) ? 1 : 0;
}

MonoBoolean PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value)
{
    return PlayerPrefs::SetString(MonoStringToStd(key), MonoStringToStd(value)) ? 1 : 0;
}

int PlayerPrefs_GetInt(MonoString* key, int defaultValue)
{
    return PlayerPrefs::GetInt(MonoStringToStd(key), defaultValue);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
    return PlayerPrefs::GetFloat(MonoStringToStd(key), defaultValue);
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
    const std::string name = MonoStringToStd(key);
    if (!PlayerPrefs::HasKey(name))
        return defaultValue;
    return CreateMonoStringFromStd(PlayerPrefs::GetString(name));
}

MonoBoolean PlayerPrefs_HasKey(MonoString* key)
{
    return PlayerPrefs::HasKey(MonoStringToStd(key)) ? 1 : 0;
}
