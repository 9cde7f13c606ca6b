#pragma once
// The game's GUI skin ("GameSkin/GameSkin.guiskin"), written without the
// scripting runtime. A skin is a script object whose managed GUISkin fields
// the script-field serializer moves; these records hold the same fields (of
// GUISkin, GUIStyle, GUIStyleState, RectInsets and GUISettings in
// Runtime/ManagedAPI) and transfer them in the same order and form, so the
// bytes they write read back into a managed skin.
//
//   BakedGUISkin skin = MakeGameSkin(imageByName, font);
//   writer.SetTrailingFields(behaviour->GetInstanceID(),
//                            [skin](BinaryWriteTransfer& t) { skin.Transfer(t); });

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

#include <functional>
#include <string>
#include <vector>

class Object;
class Texture2D;

struct BakedGUIStyleState
{
    PPtr<Object> background;
    ColorRGBAf textColor = ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f);

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BakedRectInsets
{
    int left = 0, right = 0, top = 0, bottom = 0;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BakedGUIStyle
{
    // The states in the style's order: normal, hover, active, focused, then
    // the same four when on.
    enum State
    {
        kNormal,
        kHover,
        kActive,
        kFocused,
        kOnNormal,
        kOnHover,
        kOnActive,
        kOnFocused,
        kStateCount
    };

    std::string name;
    BakedGUIStyleState states[kStateCount];
    BakedRectInsets border, padding, margin, overflow;
    PPtr<Object> font;
    int imagePosition = 0;
    int alignment = 0;
    bool wordWrap = false;
    int clipping = 1; // clip
    Vector2f contentOffset = Vector2f(0.0f, 0.0f);
    Vector2f clipOffset = Vector2f(0.0f, 0.0f);
    float fixedWidth = 0.0f;
    float fixedHeight = 0.0f;
    int fontSize = 0;
    int fontStyle = 0;
    bool stretchWidth = true;
    bool stretchHeight = false;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BakedGUISettings
{
    bool doubleClickSelectsWord = true;
    bool tripleClickSelectsLine = true;
    ColorRGBAf cursorColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    float cursorFlashSpeed = -1.0f;
    ColorRGBAf selectionColor = ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f);

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

struct BakedGUISkin
{
    // The slots in the skin's order.
    enum Slot
    {
        kBox,
        kButton,
        kToggle,
        kLabel,
        kTextField,
        kTextArea,
        kWindow,
        kHorizontalSlider,
        kHorizontalSliderThumb,
        kVerticalSlider,
        kVerticalSliderThumb,
        kHorizontalScrollbar,
        kHorizontalScrollbarThumb,
        kHorizontalScrollbarLeftButton,
        kHorizontalScrollbarRightButton,
        kVerticalScrollbar,
        kVerticalScrollbarThumb,
        kVerticalScrollbarUpButton,
        kVerticalScrollbarDownButton,
        kScrollView,
        kSlotCount
    };

    PPtr<Object> font;
    BakedGUIStyle slots[kSlotCount];
    std::vector<BakedGUIStyle> customStyles;
    BakedGUISettings settings;

    template <class TransferFunction> void Transfer(TransferFunction& transfer);
};

// The built-in skin's looks over the skin images ("GameSkin/button.png" ...;
// imageByName gives null for a missing one, which leaves that background
// empty) and the font (null: the default font).
BakedGUISkin MakeGameSkin(const std::function<Texture2D*(const std::string& name)>& imageByName,
                          Object* font);
