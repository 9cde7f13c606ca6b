/*
 * Declares the dialog plugin's functions with C linkage, so that each is reached by its plain,
 * unmangled name. Arguments and results keep to C types: text goes as char pointers, and yes-or-no
 * values go as int. The functions that show something return void. What the user picked comes back
 * to scripts later, as a message to the object "DialogPluginManager", so a caller must not expect
 * an answer when the call returns.
 */
#pragma once
// The dialog plugin's entry points (see DialogPluginEntryPoints.cpp).

extern "C"
{
    void QueltDialogSetAntiAliasing(int enable, int samples);
    void QueltDialogSaveScreenshot(const char* fileName);
    char* QueltDialogCurrentLanguage();
    char* QueltDialogLocalizedString(const char* key, const char* defaultValue);
    // C linkage allows no overloads, so the alerts with one and two buttons need names of their
    // own.
    void QueltDialogShowAlert(const char* title, const char* message, const char* button);
    void QueltDialogShowAlertWithTwoButtons(const char* title, const char* message, const char* cancelButton,
                                            const char* otherButton);
    void QueltDialogSetPromptColors(unsigned borderColor, unsigned gradientStopOne, unsigned gradientStopTwo);
    void QueltDialogShowPrompt(const char* title, const char* message, const char* placeholder);
    void QueltDialogShowTwoFieldPrompt(const char* title, const char* message, const char* placeholder1,
                                       const char* placeholder2);
    void QueltDialogShowWebPage(const char* url);
    int QueltDialogIsEmailAvailable();
    void QueltDialogShowMailComposer(const char* to, const char* subject, const char* body, int isHTML);
    void QueltDialogShowMailComposerWithScreenshot(const char* to, const char* subject, const char* body,
                                                   int isHTML);
    void QueltDialogShowActivityIndicator();
    void QueltDialogHideActivityIndicator();
    void QueltDialogShowBezelActivityIndicator(const char* label);
    void QueltDialogShowBezelActivityIndicatorWithImage(const char* label, const char* imagePath);
    // Every call counts as one launch, so call it once per start of the game.
    void QueltDialogAskForReview(int launchCount, float hoursBetweenPrompts, const char* title,
                                 const char* message, const char* storeLink);
    void QueltDialogPromptForPhoto(float scaledToSize);
    void QueltDialogResizeImage(const char* path, int width, int height);
    void QueltDialogSetPushServiceCredentials(const char* applicationKey, const char* applicationSecret);
    void QueltDialogRegisterForRemoteNotifications(int types);
    int QueltDialogGetEnabledRemoteNotificationTypes();
    int QueltDialogUnzip(const char* archivePath, const char* destinationFolder);
}
