/*
 * Passes the managed dimming switch on to PlatformServices; nonzero values count as true.
 */
#include "Runtime/Export/iPhoneSettingsBindings.h"

#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Utilities/ServiceSlot.h"

void iPhoneSettings_set_screenCanDarken(MonoBoolean canDarken)
{
    ServiceSlot<PlatformServices>::Get().SetScreenCanDarken(canDarken != 0);
}
