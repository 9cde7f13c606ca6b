/*
 * Forwards script preference calls to the platform's store. Each body turns its managed strings
 * into std::string, calls the service found in the PlatformServices slot and maps a bool answer to
 * 1 or 0. Nothing is cached here, so each call asks the service anew.
 */
#include "Runtime/Export/PlayerPrefsBindings.h"

#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/ServiceSlot.h"

namespace
{
PlatformServices& Preferences()
{
    return ServiceSlot<PlatformServices>::Get();
}
} // namespace

MonoBoolean PlayerPrefs_TrySetInt(MonoString* key, int value)
{
    return Preferences().SetPreferenceInt(MonoStringToStd(key), value) ? 1 : 0;
}

MonoBoolean PlayerPrefs_TrySetFloat(MonoString* key, float value)
{
    return Preferences().SetPreferenceFloat(MonoStringToStd(key), value) ? 1 : 0;
}

MonoBoolean PlayerPrefs_TrySetSetString(MonoString* key, MonoString* value)
{
    return Preferences().SetPreferenceString(MonoStringToStd(key), MonoStringToStd(value)) ? 1 : 0;
}

int PlayerPrefs_GetInt(MonoString* key, int defaultValue)
{
    return Preferences().GetPreferenceInt(MonoStringToStd(key), defaultValue);
}

float PlayerPrefs_GetFloat(MonoString* key, float defaultValue)
{
    return Preferences().GetPreferenceFloat(MonoStringToStd(key), defaultValue);
}

MonoString* PlayerPrefs_GetString(MonoString* key, MonoString* defaultValue)
{
    const std::string name = MonoStringToStd(key);
    // Asking first tells a stored empty string from a missing key: the one gives a new empty
    // string, the other hands back the caller's own object.
    if (!Preferences().HasPreference(name))
        return defaultValue;
    return CreateMonoStringFromStd(Preferences().GetPreferenceString(name, std::string()));
}

MonoBoolean PlayerPrefs_HasKey(MonoString* key)
{
    return Preferences().HasPreference(MonoStringToStd(key)) ? 1 : 0;
}
