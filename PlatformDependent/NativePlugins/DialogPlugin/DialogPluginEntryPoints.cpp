// The dialog plugin's entry points, called by scripts through platform
// invoke. Strings are UTF-8 (null reads as empty); booleans are passed as
// int (0 or 1) so the managed side's 4-byte marshalling is exact; returned
// strings are malloc'ed copies the caller frees.

#include "PlatformDependent/NativePlugins/DialogPlugin/DialogPluginEntryPoints.h"
#include "PlatformDependent/NativePlugins/DialogPlugin/DialogStandIn.h"
#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/iPhonePlayer/PluginEntryPoints.h"

// C linkage keeps each function's plain name as its symbol, and default visibility keeps it
// exported even when the build hides symbols by default.
#define DIALOG_EXPORT extern "C" __attribute__((visibility("default")))

// The one entry point here that goes to the player's host services instead of DialogStandIn. The
// sample count is passed on even when enable is 0.
DIALOG_EXPORT void QueltDialogSetAntiAliasing(int enable, int samples)
{
    ServiceSlot<PluginHostServices>::Get().SetSurfaceMSAA(enable != 0, samples);
}

DIALOG_EXPORT void QueltDialogSaveScreenshot(const char* fileName)
{
    DialogStandIn::Get().SaveScreenshot(fileName);
}

DIALOG_EXPORT char* QueltDialogCurrentLanguage()
{
    return CopyStringForScript(DialogStandIn::Get().CurrentLanguage());
}

// Makes no choice between the two strings itself: both go on, and the script gets a copy of
// whatever comes back.
DIALOG_EXPORT char* QueltDialogLocalizedString(const char* key, const char* defaultValue)
{
    return CopyStringForScript(DialogStandIn::Get().LocalizedString(key, defaultValue));
}

DIALOG_EXPORT void QueltDialogShowAlert(const char* title, const char* message, const char* button)
{
    DialogStandIn::Get().ShowAlert(title, message, button);
}

// Shares ShowAlert with the one-button form: the cancel button takes the place of the single
// button, and the other one follows it.
DIALOG_EXPORT void QueltDialogShowAlertWithTwoButtons(const char* title, const char* message,
                                                      const char* cancelButton, const char* otherButton)
{
    DialogStandIn::Get().ShowAlert(title, message, cancelButton, otherButton);
}

// The colours go on as whole numbers; nothing here splits them into channels, so their layout is a
// matter between the script and DialogStandIn.
DIALOG_EXPORT void QueltDialogSetPromptColors(unsigned borderColor, unsigned gradientStopOne,
                                              unsigned gradientStopTwo)
{
    DialogStandIn::Get().SetPromptColors(borderColor, gradientStopOne, gradientStopTwo);
}

DIALOG_EXPORT void QueltDialogShowPrompt(const char* title, const char* message, const char* placeholder)
{
    DialogStandIn::Get().ShowPrompt(title, message, placeholder);
}

// Only the fourth argument sets this apart from the one-field prompt. A null placeholder2 is still
// passed, so it does not turn the call into the three-argument one.
DIALOG_EXPORT void QueltDialogShowTwoFieldPrompt(const char* title, const char* message,
                                                 const char* placeholder1, const char* placeholder2)
{
    DialogStandIn::Get().ShowPrompt(title, message, placeholder1, placeholder2);
}

DIALOG_EXPORT void QueltDialogShowWebPage(const char* url)
{
    DialogStandIn::Get().ShowWebPage(url);
}

DIALOG_EXPORT int QueltDialogIsEmailAvailable()
{
    return DialogStandIn::Get().IsEmailAvailable() ? 1 : 0;
}

// Any nonzero isHTML counts as true. The last argument, false here and true in the next function,
// is what asks for the screenshot.
DIALOG_EXPORT void QueltDialogShowMailComposer(const char* to, const char* subject, const char* body,
                                               int isHTML)
{
    DialogStandIn::Get().ShowMailComposer(to, subject, body, isHTML != 0, false);
}

DIALOG_EXPORT void QueltDialogShowMailComposerWithScreenshot(const char* to, const char* subject,
                                                             const char* body, int isHTML)
{
    DialogStandIn::Get().ShowMailComposer(to, subject, body, isHTML != 0, true);
}

DIALOG_EXPORT void QueltDialogShowActivityIndicator()
{
    DialogStandIn::Get().ShowActivityIndicator();
}

// The only entry here that hides an indicator; the two bezel ones below have no hiding counterpart
// of their own.
DIALOG_EXPORT void QueltDialogHideActivityIndicator()
{
    DialogStandIn::Get().HideActivityIndicator();
}

// Passes a null image, while the form with an image turns a null path into an empty string.
// DialogStandIn can so tell "no image asked for" from "an image asked for without a path"; keep
// the two values distinct.
DIALOG_EXPORT void QueltDialogShowBezelActivityIndicator(const char* label)
{
    DialogStandIn::Get().ShowBezelActivityIndicator(label, nullptr);
}

DIALOG_EXPORT void QueltDialogShowBezelActivityIndicatorWithImage(const char* label, const char* imagePath)
{
    DialogStandIn::Get().ShowBezelActivityIndicator(label, imagePath != nullptr ? imagePath : "");
}

// Keeps no count or time here: both numbers are handed on at each call, as the script gives them.
DIALOG_EXPORT void QueltDialogAskForReview(int launchCount, float hoursBetweenPrompts, const char* title,
                                           const char* message, const char* storeLink)
{
    DialogStandIn::Get().AskForReview(launchCount, hoursBetweenPrompts, title, message, storeLink);
}

// Returns nothing, so a script cannot take the return of this call as word that a photo was
// picked.
DIALOG_EXPORT void QueltDialogPromptForPhoto(float scaledToSize)
{
    DialogStandIn::Get().PromptForPhoto(scaledToSize);
}

// Gives no result, unlike QueltDialogUnzip, so the script cannot learn from the call whether the
// image was resized.
DIALOG_EXPORT void QueltDialogResizeImage(const char* path, int width, int height)
{
    DialogStandIn::Get().ResizeImage(path, width, height);
}

DIALOG_EXPORT void QueltDialogSetPushServiceCredentials(const char* applicationKey,
                                                        const char* applicationSecret)
{
    DialogStandIn::Get().SetPushServiceCredentials(applicationKey, applicationSecret);
}

DIALOG_EXPORT void QueltDialogRegisterForRemoteNotifications(int types)
{
    DialogStandIn::Get().RegisterForRemoteNotifications(types);
}

// The integer is returned whole, not reduced to 0 or 1 as the yes-or-no entry points do, because
// it stands for types, like the argument of the registration above.
DIALOG_EXPORT int QueltDialogGetEnabledRemoteNotificationTypes()
{
    return DialogStandIn::Get().GetEnabledRemoteNotificationTypes();
}

DIALOG_EXPORT int QueltDialogUnzip(const char* archivePath, const char* destinationFolder)
{
    return DialogStandIn::Get().Unzip(archivePath, destinationFolder) ? 1 : 0;
}

// Makes one table row from a function, its name as text and its address: ENTRY(QueltDialogUnzip)
// gives "QueltDialogUnzip" and &QueltDialogUnzip. Renaming a function therefore renames its row
// too, and the scripts' declarations must follow.
#define ENTRY(f)                                                                                             \
    {                                                                                                        \
#f, reinterpret_cast < void*>(&f)                                                                    \
    }

// The table is static, so the pointer stays valid after the return and the caller must not free
// it. A new entry point needs a row here as well as its definition; leaving the row out still
// compiles.
const PluginEntryPoint* GetDialogPluginEntryPoints(size_t& count)
{
    static const PluginEntryPoint entries[] = {
        ENTRY(QueltDialogSetAntiAliasing),
        ENTRY(QueltDialogSaveScreenshot),
        ENTRY(QueltDialogCurrentLanguage),
        ENTRY(QueltDialogLocalizedString),
        ENTRY(QueltDialogShowAlert),
        ENTRY(QueltDialogShowAlertWithTwoButtons),
        ENTRY(QueltDialogSetPromptColors),
        ENTRY(QueltDialogShowPrompt),
        ENTRY(QueltDialogShowTwoFieldPrompt),
        ENTRY(QueltDialogShowWebPage),
        ENTRY(QueltDialogIsEmailAvailable),
        ENTRY(QueltDialogShowMailComposer),
        ENTRY(QueltDialogShowMailComposerWithScreenshot),
        ENTRY(QueltDialogShowActivityIndicator),
        ENTRY(QueltDialogHideActivityIndicator),
        ENTRY(QueltDialogShowBezelActivityIndicator),
        ENTRY(QueltDialogShowBezelActivityIndicatorWithImage),
        ENTRY(QueltDialogAskForReview),
        ENTRY(QueltDialogPromptForPhoto),
        ENTRY(QueltDialogResizeImage),
        ENTRY(QueltDialogSetPushServiceCredentials),
        ENTRY(QueltDialogRegisterForRemoteNotifications),
        ENTRY(QueltDialogGetEnabledRemoteNotificationTypes),
        ENTRY(QueltDialogUnzip),
    };
    // Worked out from the array, so it follows added or removed rows: 24 rows give 24.
    count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}
