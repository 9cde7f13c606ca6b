/*
 * Runs a single text-input session at a time as a small state machine over one lazily created
 * delegate, with a host doing the actual showing and hiding. Opening loads a record's settings
 * into one of two input views, marks it first responder and calls the host, whose show callback
 * lays the views out. Typed text collects in the view in use and is copied to the delegate on
 * finishing or when a script asks for it. Coroutines wait by polling the active and done flags
 * from a repeating delayed call. The state is global and has no locking, so calls must not overlap
 * across threads.
 */
#include "PlatformDependent/iPhonePlayer/iPhoneKeyboard.h"

#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Utilities/LogAssert.h"

#include <memory>

namespace
{
// Created by the first open and then reused. Its inputView and toolbar point at its own members,
// so a copied or moved delegate would still point into the old one.
std::unique_ptr<KeyboardDelegate> gDelegate;
KeyboardViewController gController;
// Not owned, so it is never deleted here. While it is null an open only stores the text.
KeyboardHost* gKeyboardHost = nullptr;

// Height of the toolbar that sits on top of the keyboard, and the room the
// Done button takes beside the one-line field.
const float kToolbarHeight = 48.0f;
const float kDoneButtonRoom = 86.0f;
const float kTextViewHeight = 100.0f;

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUTF8(const std::string& s)
{
    size_t i = 0;
    const size_t n = s.size();
    while (i < n)
    {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra;
        unsigned int codePoint;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        else if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            codePoint = c & 0x1F;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            codePoint = c & 0x0F;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            codePoint = c & 0x07;
        }
        else
            return false;
        // The last continuation byte sits at i + extra and must be inside the string: a lone 0xC3
        // gives 0 + 1 >= 1 and fails.
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (cc & 0x3F);
        }
        // Smallest code point that needs each number of extra bytes. The pair C0 80 decodes to 0,
        // which is below 0x80, so it is refused as overlong.
        static const unsigned int kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < kMinimum[extra] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Drops the last code point of a UTF-8 text.
void RemoveLastCharacter(std::string& s)
{
    // Continuation bytes go first, then the lead byte: for C3 A9 the loop drops A9 and the final
    // pop drops C3. An empty string stays empty.
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80)
        s.pop_back();
    if (!s.empty())
        s.pop_back();
}

KeyboardDelegate& CreateDelegate()
{
    gDelegate = std::make_unique<KeyboardDelegate>();
    KeyboardDelegate& d = *gDelegate;

    d.textView.multiline = true;
    d.textView.frame = {0, 480, 480, 30};
    d.textView.fontSize = 18;
    d.textView.hidden = true;
    d.viewToolbar.frame = {0, 160, 320, 64};
    d.viewToolbar.hidden = true;

    d.textField.frame = {0, 0, 480, 30};
    d.textField.fontSize = 20;
    d.fieldToolbar.frame = {0, 160, 320, 64};
    d.fieldToolbar.hidden = true;
    return d;
}

void NotifyLayout(const KeyboardDelegate& d)
{
    if (gKeyboardHost != nullptr && d.inputView != nullptr && d.toolbar != nullptr)
        gKeyboardHost->LayoutChanged(*d.inputView, *d.toolbar);
}

// Shared by finishing, hiding and reopening. It leaves d.text alone, so a caller that wants the
// typed text kept there must copy it first.
void HideKeyboard(KeyboardDelegate& d)
{
    OnScreenKeyboardWillHide();
    if (d.inputView != nullptr && d.inputView->firstResponder)
    {
        d.inputView->firstResponder = false;
        if (gKeyboardHost != nullptr)
            gKeyboardHost->EndTextInput();
    }
    // Only the multi-line view is ever added to the controller's view by itself, so only it has to
    // be taken out.
    if (d.multiline && d.inputView != nullptr)
        d.inputView->inControllerView = false;
    if (d.toolbar != nullptr)
        d.toolbar->inControllerView = false;
    d.done = true;
}

void FinishEditing(KeyboardDelegate& d)
{
    if (d.inputView != nullptr)
        d.text = d.inputView->text;
    // The copy above comes first so that d.text is already final when done becomes true.
    HideKeyboard(d);
}

// A coroutine parked on the keyboard; owned by its delayed call.
struct KeyboardWait
{
    KeyboardWaitResume resume;
    void* coroutine;
    KeyboardWaitRelease release;
};

void ReleaseKeyboardWait(void* data)
{
    KeyboardWait* wait = static_cast<KeyboardWait*>(data);
    if (wait->release != nullptr)
        wait->release(wait->coroutine);
    delete wait;
}

// Matches on the record's address, so ending one wait leaves other waits of the same behaviour
// running.
bool IsSameWait(void* callData, void* wait)
{
    return callData == wait;
}

void CheckKeyboardWait(Object* behaviour, void* data)
{
    KeyboardWait* wait = static_cast<KeyboardWait*>(data);
    // A keyboard the user has already finished never comes up again: the
    // coroutine goes on rather than waiting for ever.
    if (!IsOnScreenKeyboardActive() && !GetOnScreenKeyboardDone())
        return;
    wait->resume(behaviour, wait->coroutine);
    // Ends the wait; its clean-up releases the coroutine and frees the record.
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelMatchingCalls(behaviour, &CheckKeyboardWait, &IsSameWait, wait);
}

// The input that typing goes to, or none while the keyboard is not up.
KeyboardInputView* TypingTarget()
{
    if (!gDelegate || !gDelegate->active || gDelegate->inputView == nullptr ||
        !gDelegate->inputView->firstResponder)
        return nullptr;
    return gDelegate->inputView;
}
} // namespace

void SetKeyboardHost(KeyboardHost* host)
{
    gKeyboardHost = host;
}

KeyboardHost* GetKeyboardHost()
{
    return gKeyboardHost;
}

KeyboardDelegate* GetKeyboardDelegate()
{
    return gDelegate.get();
}

KeyboardViewController& GetKeyboardViewController()
{
    return gController;
}

void CreateKeyboardViewController()
{
    gController.created = true;
    gController.hidden = true;
    gController.autoresizesSubviews = true;
    // Sampled once here: a host installed later does not change it.
    gController.inMainView = gKeyboardHost != nullptr;
}

void OpenOnScreenKeyboard(const KeyboardRecord& record, const std::string& text)
{
    KeyboardDelegate& d = gDelegate ? *gDelegate : CreateDelegate();
    // Safe to store before the old session is closed, because HideKeyboard does not write d.text.
    d.text = text;
    // Must run before d.multiline and d.inputView change, since it takes down the views of the
    // previous session.
    if (d.active)
        HideKeyboard(d);
    if (gKeyboardHost == nullptr)
        return;
    d.multiline = record.multiline;

    int keyboardType = record.keyboardType;
    if (keyboardType < 0 || keyboardType > 7)
    {
        WarningString(
            Format("Keyboard type %d is not supported; the default keyboard is used.", keyboardType));
        keyboardType = 0;
    }
    KeyboardInputView& input = record.multiline ? d.textView : d.textField;
    input.text = text;
    if (!record.multiline)
        input.placeholder = record.placeholder;
    input.keyboardType = keyboardType;
    // The sense is inverted: true gives 0 (default), false gives 1 (off).
    input.autocorrectionType = record.autocorrection ? 0 : 1;
    input.secure = record.secure;
    input.keyboardAppearance = record.alert ? 1 : 0;
    if (record.multiline)
    {
        d.inputView = &d.textView;
        d.toolbar = &d.viewToolbar;
        d.textView.inControllerView = true;
    }
    else
    {
        d.inputView = &d.textField;
        d.toolbar = &d.fieldToolbar;
    }

    d.toolbar->inControllerView = true;
    ++gController.frontCount;
    d.inputView->firstResponder = true;
    d.done = false;
    d.active = true;
    // Comes last because the host may call OnScreenKeyboardDidShow from inside this call, and that
    // needs inputView and toolbar already set.
    gKeyboardHost->BeginTextInput(*d.inputView);
}

void HideOnScreenKeyboard()
{
    if (gDelegate)
        HideKeyboard(*gDelegate);
}

// All records share the one delegate; the record only selects which view to read. inputView stays
// set after closing, so the text can still be read once the user is done.
std::string GetOnScreenKeyboardText(const KeyboardRecord& record)
{
    if (!gDelegate)
        return std::string();
    KeyboardDelegate& d = *gDelegate;
    const KeyboardInputView& view = record.multiline ? d.textView : d.textField;
    // The input in use is always read, so an emptied field reads empty; the
    // other view only when it holds text.
    if (&view == d.inputView || !view.text.empty())
        d.text = view.text;
    return d.text;
}

bool GetOnScreenKeyboardDone()
{
    return gDelegate && gDelegate->done;
}

bool IsOnScreenKeyboardActive()
{
    return gDelegate && gDelegate->active;
}

void OnScreenKeyboardDidShow(const ViewRect* keyboardFrame)
{
    if (keyboardFrame == nullptr || !gDelegate || gDelegate->inputView == nullptr)
        return;
    KeyboardDelegate& d = *gDelegate;
    const float width = keyboardFrame->width;
    const float top = keyboardFrame->y;
    // With a keyboard at y 264 and width 320, the toolbar lands at y 216, a text view at y 116
    // with height 100, and a one-line field becomes 234 wide.
    d.toolbar->frame = {0, top - kToolbarHeight, width, kToolbarHeight};
    if (d.multiline)
    {
        d.textView.frame = {0, top - kToolbarHeight - kTextViewHeight, width, kTextViewHeight};
        d.textView.hidden = false;
    }
    else
    {
        d.textField.frame.width = width - kDoneButtonRoom;
    }
    d.toolbar->hidden = false;
    gController.hidden = false;
    d.active = true;
    d.visible = true;
    NotifyLayout(d);
}

// Leaves done and inputView untouched, which is what separates a dismissal from finishing and
// keeps the text readable.
void OnScreenKeyboardWillHide()
{
    if (!gDelegate || gDelegate->inputView == nullptr)
        return;
    KeyboardDelegate& d = *gDelegate;
    gController.hidden = true;
    if (d.toolbar != nullptr)
        d.toolbar->hidden = true;
    d.textView.hidden = true;
    d.active = false;
    d.visible = false;
}

void OnScreenKeyboardCancel()
{
    if (!gDelegate || gDelegate->inputView == nullptr || !gDelegate->active)
        return;
    KeyboardDelegate& d = *gDelegate;
    OnScreenKeyboardWillHide();
    // inputView is still valid here because hiding does not clear it. The flag is cleared before
    // the host is told, so typing is already refused during that call.
    if (d.inputView->firstResponder)
    {
        d.inputView->firstResponder = false;
        if (gKeyboardHost != nullptr)
            gKeyboardHost->EndTextInput();
    }
}

// A chunk is taken whole or not at all, so a character split across two calls is dropped. In a
// one-line field "ab\ncd" is added as "abcd"; filtering by byte is sound because CR and LF never
// occur inside a multi-byte sequence.
void OnScreenKeyboardInsertText(const std::string& utf8)
{
    KeyboardInputView* input = TypingTarget();
    if (input == nullptr)
        return;
    if (!IsValidUTF8(utf8))
    {
        ErrorString("Typed text is not valid UTF-8; it was dropped.");
        return;
    }
    if (input->multiline)
    {
        input->text += utf8;
        return;
    }
    // A one-line field keeps one line.
    for (char c : utf8)
        if (c != '\r' && c != '\n')
            input->text += c;
}

void OnScreenKeyboardDeleteBackward()
{
    if (KeyboardInputView* input = TypingTarget())
        RemoveLastCharacter(input->text);
}

void OnScreenKeyboardReturnKey()
{
    KeyboardInputView* input = TypingTarget();
    if (input == nullptr)
        return;
    if (input->multiline)
        input->text += '\n';
    else
        FinishEditing(*gDelegate);
}

void OnScreenKeyboardDoneButton()
{
    if (gDelegate && gDelegate->inputView != nullptr && gDelegate->active)
        FinishEditing(*gDelegate);
}

// The request is only checked for null and not kept, so the wait does not depend on the record's
// lifetime. On false, release is not called and the coroutine stays with the caller.
bool WaitForAsyncRequest(const KeyboardRecord* request, KeyboardWaitResume resume, Object* behaviour,
                         void* coroutine, KeyboardWaitRelease release)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (request == nullptr || resume == nullptr || calls == nullptr)
    {
        ErrorString("A coroutine cannot wait for this keyboard.");
        return false;
    }
    // From here the delayed call owns the record, and ReleaseKeyboardWait frees it.
    KeyboardWait* wait = new KeyboardWait{resume, coroutine, release};
    // Repeats every pass after the updates, starting with the next frame.
    calls->ScheduleCall(&CheckKeyboardWait, behaviour, 0.0f, wait, -1.0f, &ReleaseKeyboardWait,
                        kWaitForNextFrame | kRunDynamicFrameRate);
    return true;
}

// Opens the keyboard at once, closing one that is active. The caller owns the result and frees it
// with DestroyKeyboardRecord. The record keeps keyboardType as given; the fallback to 0 applies
// only to the view.
KeyboardRecord* CreateKeyboardRecord(const std::string& text, const std::string& placeholder,
                                     int keyboardType, bool autocorrection, bool multiline, bool secure,
                                     bool alert)
{
    KeyboardRecord* record = new KeyboardRecord;
    record->keyboardType = keyboardType;
    record->placeholder = placeholder;
    record->autocorrection = autocorrection;
    record->multiline = multiline;
    record->secure = secure;
    record->alert = alert;
    OpenOnScreenKeyboard(*record, text);
    return record;
}

std::string GetKeyboardRecordText(const KeyboardRecord* record)
{
    return record != nullptr ? GetOnScreenKeyboardText(*record) : std::string();
}

// Reports the shared delegate's flag, so an older record follows whatever session was opened last.
bool GetKeyboardRecordDone(const KeyboardRecord* record)
{
    return record != nullptr && GetOnScreenKeyboardDone();
}

// Frees the settings only; an open keyboard stays up.
void DestroyKeyboardRecord(KeyboardRecord* record)
{
    delete record;
}

void SetKeyboardAutorotation(int orientation, bool value)
{
    // Other values are ignored, which keeps index 0, the answer for unknown orientations, from
    // being changed here.
    if (orientation >= 1 && orientation <= 4)
        gController.autorotate[orientation] = value;
}

FixedFrameKeyboardHost::FixedFrameKeyboardHost(const ViewRect& keyboardFrame) : m_KeyboardFrame(keyboardFrame)
{
}

void FixedFrameKeyboardHost::BeginTextInput(const KeyboardInputView& input)
{
    // Answers synchronously, so the layout is finished before OpenOnScreenKeyboard returns.
    OnScreenKeyboardDidShow(&m_KeyboardFrame);
}

void ResetOnScreenKeyboardForTests()
{
    // Pointers obtained from GetKeyboardDelegate dangle after this, and the host gets no
    // EndTextInput call.
    gDelegate.reset();
    gController = KeyboardViewController();
    gKeyboardHost = nullptr;
}
