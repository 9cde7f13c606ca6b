#pragma once
// The on-screen keyboard: one native text input (a one-line field in a
// toolbar, or a multi-line view above a toolbar) with the system keyboard
// below it. Scripts open it through the managed iPhoneKeyboard class, read the
// typed text and wait until the user is done.
//
// The window system behind it is a KeyboardHost: the desktop shell shows a
// text-entry area and feeds typed text, the input-script reader feeds text
// when headless. Both deliver what the user does through the
// OnScreenKeyboard* functions below; without a host (no main view) the
// keyboard only remembers its text.
//
// States of the one delegate: not created; open (active, not done); finished
// (done, not active); dismissed by the window system without Done (neither).

#include <string>

class Object;

// A frame in the window's points, origin at the top left.
struct ViewRect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    bool operator==(const ViewRect& r) const
    {
        return x == r.x && y == r.y && width == r.width && height == r.height;
    }
};

// The native text input: the one-line text field or the multi-line text view.
struct KeyboardInputView
{
    std::string text;
    std::string placeholder;
    int keyboardType = 0;       // 0..7, passed to the window system unchanged
    int autocorrectionType = 0; // 0 default, 1 off
    int keyboardAppearance = 0; // 0 default, 1 alert
    bool secure = false;
    bool multiline = false;
    ViewRect frame;
    float fontSize = 0.0f;
    bool hidden = false;
    bool firstResponder = false;   // has the keyboard
    bool inControllerView = false; // added to the keyboard controller's view
};

struct KeyboardToolbar
{
    ViewRect frame;
    bool hidden = true;
    bool inControllerView = false;
};

// The window system's side: shows and hides its text entry.
class KeyboardHost
{
public:
    virtual ~KeyboardHost() = default;
    // The input became first responder: show the keyboard for it. The host
    // answers with OnScreenKeyboardDidShow once the keyboard is up (it may do
    // so from inside this call).
    virtual void BeginTextInput(const KeyboardInputView& input) = 0;
    // The input resigned first responder: stop taking text.
    virtual void EndTextInput() = 0;
    // The views were laid out again (toolbar above the keyboard).
    virtual void LayoutChanged(const KeyboardInputView& input, const KeyboardToolbar& toolbar) {}
};

// A host without a window: the keyboard is up at once, at a fixed frame
// (headless runs, where the input script types).
class FixedFrameKeyboardHost : public KeyboardHost
{
public:
    explicit FixedFrameKeyboardHost(const ViewRect& keyboardFrame);
    void BeginTextInput(const KeyboardInputView& input) override;
    void EndTextInput() override {}

private:
    ViewRect m_KeyboardFrame;
};

// Installs the window system's side (the main view stands for it); nullptr
// removes it. The host must outlive its installation.
void SetKeyboardHost(KeyboardHost* host);
KeyboardHost* GetKeyboardHost();

// The engine's state of the keyboard; one instance, created on the first open.
struct KeyboardDelegate
{
    std::string text; // the engine's copy of the typed text (UTF-8)
    KeyboardInputView textView;
    KeyboardInputView textField;
    KeyboardInputView* inputView = nullptr; // the view in use, or none
    KeyboardToolbar viewToolbar;
    KeyboardToolbar fieldToolbar;
    KeyboardToolbar* toolbar = nullptr;
    bool multiline = false;
    bool active = false;
    bool done = false;
    bool visible = false;
};

// The delegate, or nullptr before the first open.
KeyboardDelegate* GetKeyboardDelegate();

// The view controller hosting the input and the toolbar; created at launch.
struct KeyboardViewController
{
    bool created = false;
    bool hidden = true;
    bool inMainView = false;
    bool autoresizesSubviews = false;
    int frontCount = 0; // times the main window brought the view to the front
    // Autorotation answers: index 1..4 the interface orientations, 0 any other.
    bool autorotate[5] = {true, true, true, true, true};

    bool ShouldAutorotateToInterfaceOrientation(int orientation) const
    {
        return autorotate[orientation >= 1 && orientation <= 4 ? orientation : 0];
    }
};

KeyboardViewController& GetKeyboardViewController();
// Launch: the controller's view, hidden, added to the main view when there is one.
void CreateKeyboardViewController();

// What one managed keyboard object holds through its native pointer.
struct KeyboardRecord
{
    int keyboardType = 0;
    std::string placeholder;
    bool autocorrection = false;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
};

// Opens the keyboard with the record's settings and the given text; a second
// open while one is active finishes the first.
void OpenOnScreenKeyboard(const KeyboardRecord& record, const std::string& text);
// Hides an open keyboard and marks it done (level loads call this).
void HideOnScreenKeyboard();
// The current text for a record: read from its view when there is one.
std::string GetOnScreenKeyboardText(const KeyboardRecord& record);
bool GetOnScreenKeyboardDone();
// True once a waiting coroutine may go on: the keyboard is up.
bool IsOnScreenKeyboardActive();

// Parks a coroutine on the keyboard: after the updates of each following
// frame the keyboard is checked, and once it is up (active) or the user has
// finished with it (done) the coroutine goes on through
// resume(behaviour, coroutine) and the wait ends;
// release(coroutine) runs when the wait ends or is dropped (its behaviour
// destroyed). False, with nothing parked, without a record or a delayed-call
// manager.
using KeyboardWaitResume = void (*)(Object* behaviour, void* coroutine);
using KeyboardWaitRelease = void (*)(void* coroutine);
bool WaitForAsyncRequest(const KeyboardRecord* request, KeyboardWaitResume resume, Object* behaviour,
                         void* coroutine, KeyboardWaitRelease release);

// What the user does, delivered by the host or the input-script reader.
// The keyboard is up; its frame in window points (no frame: nothing happens).
void OnScreenKeyboardDidShow(const ViewRect* keyboardFrame);
// The window system hides the keyboard without Done.
void OnScreenKeyboardWillHide();
// The user puts the keyboard away without Done (the desktop's Cancel button
// or Escape): it hides and stops taking text; the text stays as typed and
// the keyboard is not done.
void OnScreenKeyboardCancel();
// Typing into the input in use (ignored while the keyboard is not up).
void OnScreenKeyboardInsertText(const std::string& utf8);
void OnScreenKeyboardDeleteBackward();
// The return key: a new line in multi-line input, Done in one-line input.
void OnScreenKeyboardReturnKey();
// The toolbar's Done button.
void OnScreenKeyboardDoneButton();

// What the managed iPhoneKeyboard's internal calls do with a record.
KeyboardRecord* CreateKeyboardRecord(const std::string& text, const std::string& placeholder,
                                     int keyboardType, bool autocorrection, bool multiline, bool secure,
                                     bool alert);
std::string GetKeyboardRecordText(const KeyboardRecord* record);
bool GetKeyboardRecordDone(const KeyboardRecord* record);
void DestroyKeyboardRecord(KeyboardRecord* record);
// Autorotation flags 1..4 (portrait, upside down, landscape left, landscape right).
void SetKeyboardAutorotation(int orientation, bool value);

// Forgets the delegate, the controller and the host (tests).
void ResetOnScreenKeyboardForTests();
