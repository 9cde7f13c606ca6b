/*
 * Builds the game's GUI skin in memory and defines how it is written as a script object's data.
 * MakeGameSkin turns a table of looks, one row a slot, into a BakedGUISkin whose styles refer to
 * images and a font supplied by the caller. The Transfer templates then walk the skin, its styles,
 * their states and insets in a fixed order. That order is the data format, so fields cannot be
 * swapped, added or dropped without changing what a reader must expect. One set of templates
 * serves both writing values and describing their types.
 */
#include "Tools/PlayerDataBaker/GameSkin.h"

#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/BinaryWriteTransfer.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Serialize/TransferMetaFlags.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// The flags the script-field serializer gives every field, and its booleans.
constexpr TransferMetaFlags kFieldFlags = kTransferSettingMark;
constexpr TransferMetaFlags kToggleFlags = kTransferSettingMark | kTransferToggleMark;

template <class TransferFunction> void Int(TransferFunction& transfer, int& value, const char* name)
{
    transfer.TransferWithTypeString(value, name, "int", kFieldFlags);
}

// The value takes one byte and Align pads after it, so two booleans in a row do not share a word
// and the field after them starts aligned.
template <class TransferFunction> void Bool(TransferFunction& transfer, bool& value, const char* name)
{
    transfer.TransferWithTypeString(value, name, "UInt8", kToggleFlags);
    transfer.Align();
}

// The C++ side holds a plain PPtr<Object>; typeName records the narrower class the script field is
// declared with, such as "PPtr<$Texture2D>".
template <class TransferFunction>
void Reference(TransferFunction& transfer, PPtr<Object>& value, const char* name, const char* typeName)
{
    transfer.TransferWithTypeString(value, name, typeName, kFieldFlags);
}

// A nested object's fields, under its field name and class name.
template <class TransferFunction, class T>
void Nested(TransferFunction& transfer, T& value, const char* name, const char* className)
{
    // The wrapper node exists only in the type description. When values are written, the nested
    // fields follow directly, with no header or size, so both branches must visit the same fields
    // in the same order.
    if constexpr (TransferFunction::IsBuildingTypeTree())
    {
        transfer.BeginTransfer(name, className, nullptr, kFieldFlags);
        value.Transfer(transfer);
        transfer.EndTransfer();
    }
    else
        value.Transfer(transfer);
}

// The skin's style fields in slot order; a slot style's name is its field's
// name lower-cased without the "m_", as the managed skin names its slots.
const char* const kSkinSlotFields[BakedGUISkin::kSlotCount] = {"m_Box",
                                                               "m_Button",
                                                               "m_Toggle",
                                                               "m_Label",
                                                               "m_TextField",
                                                               "m_TextArea",
                                                               "m_Window",
                                                               "m_HorizontalSlider",
                                                               "m_HorizontalSliderThumb",
                                                               "m_VerticalSlider",
                                                               "m_VerticalSliderThumb",
                                                               "m_HorizontalScrollbar",
                                                               "m_HorizontalScrollbarThumb",
                                                               "m_HorizontalScrollbarLeftButton",
                                                               "m_HorizontalScrollbarRightButton",
                                                               "m_VerticalScrollbar",
                                                               "m_VerticalScrollbarThumb",
                                                               "m_VerticalScrollbarUpButton",
                                                               "m_VerticalScrollbarDownButton",
                                                               "m_ScrollView"};
} // namespace

template <class TransferFunction> void BakedGUIStyleState::Transfer(TransferFunction& transfer)
{
    // Stays a null reference for a state that has no image.
    Reference(transfer, background, "m_Background", "PPtr<$Texture2D>");
    transfer.TransferWithTypeString(textColor, "m_TextColor", "ColorRGBA", kFieldFlags);
}

// The stream order is left, right, top, bottom, which differs from the clockwise order some other
// inset formats use.
template <class TransferFunction> void BakedRectInsets::Transfer(TransferFunction& transfer)
{
    Int(transfer, left, "m_Left");
    Int(transfer, right, "m_Right");
    Int(transfer, top, "m_Top");
    Int(transfer, bottom, "m_Bottom");
}

// The eight states come between the name and the insets, each with its own background and text
// colour. Booleans are mixed in among the integers, so each relies on the padding done by Bool to
// keep the next field in place.
template <class TransferFunction> void BakedGUIStyle::Transfer(TransferFunction& transfer)
{
    // Entry i names states[i], and the image lists in MakeGameSkin use the same order. Reordering
    // one without the others would attach images to the wrong states.
    static const char* const kStateNames[kStateCount] = {"m_Normal",   "m_Hover",    "m_Active",
                                                         "m_Focused",  "m_OnNormal", "m_OnHover",
                                                         "m_OnActive", "m_OnFocused"};
    transfer.Transfer(name, "m_Name", kFieldFlags);
    for (int i = 0; i < kStateCount; ++i)
        Nested(transfer, states[i], kStateNames[i], "GUIStyleState");
    Nested(transfer, border, "m_Border", "RectInsets");
    Nested(transfer, padding, "m_Padding", "RectInsets");
    Nested(transfer, margin, "m_Margin", "RectInsets");
    Nested(transfer, overflow, "m_Overflow", "RectInsets");
    Reference(transfer, font, "m_Font", "PPtr<$Font>");
    Int(transfer, imagePosition, "m_ImagePosition");
    Int(transfer, alignment, "m_Alignment");
    Bool(transfer, wordWrap, "m_WordWrap");
    Int(transfer, clipping, "m_TextClipping");
    transfer.TransferWithTypeString(contentOffset, "m_ContentOffset", "Vector2f", kFieldFlags);
    transfer.TransferWithTypeString(clipOffset, "m_ClipOffset", "Vector2f", kFieldFlags);
    transfer.TransferWithTypeString(fixedWidth, "m_FixedWidth", "float", kFieldFlags);
    transfer.TransferWithTypeString(fixedHeight, "m_FixedHeight", "float", kFieldFlags);
    Int(transfer, fontSize, "m_FontSize");
    Int(transfer, fontStyle, "m_FontStyle");
    Bool(transfer, stretchWidth, "m_StretchWidth");
    Bool(transfer, stretchHeight, "m_StretchHeight");
}

// The two leading booleans are padded separately, so the cursor colour does not follow them at
// byte two.
template <class TransferFunction> void BakedGUISettings::Transfer(TransferFunction& transfer)
{
    Bool(transfer, doubleClickSelectsWord, "m_DoubleClickSelectsWord");
    Bool(transfer, tripleClickSelectsLine, "m_TripleClickSelectsLine");
    transfer.TransferWithTypeString(cursorColor, "m_CursorColor", "ColorRGBA", kFieldFlags);
    transfer.TransferWithTypeString(cursorFlashSpeed, "m_CursorFlashSpeed", "float", kFieldFlags);
    transfer.TransferWithTypeString(selectionColor, "m_SelectionColor", "ColorRGBA", kFieldFlags);
}

// Order in the data: the font, the slot styles in slot order, the custom styles as a counted
// array, then the settings.
template <class TransferFunction> void BakedGUISkin::Transfer(TransferFunction& transfer)
{
    Reference(transfer, font, "m_Font", "PPtr<$Font>");
    for (int i = 0; i < kSlotCount; ++i)
        Nested(transfer, slots[i], kSkinSlotFields[i], "GUIStyle");
    // A type description needs the layout of one element whatever the array holds, so a default
    // style stands for it and an empty customStyles is still described in full.
    if constexpr (TransferFunction::IsBuildingTypeTree())
    {
        BakedGUIStyle element;
        transfer.BeginTransfer("m_CustomStyles", "GUIStyle", nullptr, kFieldFlags);
        transfer.BeginArrayTransfer("Array", "Array", kNoTransferFlags);
        Nested(transfer, element, "data", "Generic Mono");
        transfer.EndArrayTransfer();
        transfer.EndTransfer();
    }
    else
    {
        // The array's binary form is a 32-bit count followed by the elements back to back; with no
        // custom styles only the zero count is written. The count is a local variable because the
        // transfer takes its value by reference.
        std::int32_t count = static_cast<std::int32_t>(customStyles.size());
        transfer.Transfer(count, "size");
        for (BakedGUIStyle& style : customStyles)
            style.Transfer(transfer);
    }
    Nested(transfer, settings, "m_Settings", "GUISettings");
}

// The template bodies are visible only in this source file, so the linker finds just the versions
// instantiated here. This line also brings in the nested styles, states, insets and settings for
// the binary writer; using another transfer class from elsewhere needs a line of its own.
template void BakedGUISkin::Transfer(BinaryWriteTransfer&);

namespace
{
// The looks of one slot: its images by state, insets and text.
struct SlotLooks
{
    // Names the target slot explicitly, so the order of the table's rows has no effect on the
    // result.
    BakedGUISkin::Slot slot;
    // Indexed by state. A row may list fewer images than there are states, and the language sets
    // the rest to null: the box gives only its normal image.
    const char* images[BakedGUIStyle::kStateCount]; // image names, null for none
    BakedRectInsets border, padding, margin, overflow;
    int alignment;
    bool wordWrap;
    float fixedWidth, fixedHeight;
    bool stretchWidth;
    Vector2f contentOffset;
};

const ColorRGBAf kLightText(0.9f, 0.9f, 0.9f, 1.0f);
const ColorRGBAf kBrightText(1.0f, 1.0f, 1.0f, 1.0f);
} // namespace

// imageByName is called for every image a row lists, under the name "GameSkin/<image>.png". The
// same name can be asked for more than once: the text field and the text area share their images,
// and the button uses "button active" for two states. The skin holds references to these textures
// and to the font, so they must be objects the written data can refer to.
BakedGUISkin MakeGameSkin(const std::function<Texture2D*(const std::string& name)>& imageByName, Object* font)
{
    using S = BakedGUISkin;
    // The alignments count along rows of three, upper then middle: middle centre is 1 * 3 + 1 = 4.
    constexpr int kUpperLeft = 0, kUpperCenter = 1, kMiddleLeft = 3, kMiddleCenter = 4;
    const Vector2f none(0.0f, 0.0f);
    // Images per state: normal, hover, active, focused, on normal, on hover,
    // on active, on focused.
    // clang-format off
    const SlotLooks looks[] = {
        // slot, images, border, padding, margin, overflow, alignment, word wrap, fixed width and height,
        // stretch width, content offset
        {S::kBox, {"box"},
         {6, 6, 6, 6}, {4, 4, 4, 4}, {4, 4, 4, 4}, {}, kUpperCenter, false, 0, 0, true, none},
        {S::kButton,
         {"button", "button hover", "button active", nullptr,
          "button on", "button on hover", "button active"},
         {6, 6, 6, 6}, {6, 6, 3, 3}, {4, 4, 4, 4}, {}, kMiddleCenter, false, 0, 0, true, none},
        {S::kToggle,
         {"toggle", "toggle hover", "toggle active", nullptr,
          "toggle on", "toggle on hover", "toggle on active"},
         {14, 0, 14, 0}, {15, 0, 3, 0}, {4, 4, 4, 4}, {-1, 0, -4, 0}, kUpperLeft, false, 0, 0, true, none},
        {S::kLabel, {}, {}, {3, 3, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, true, 0, 0, true, none},
        {S::kTextField, {"textfield", "textfield hover", nullptr, "textfield on"},
         {3, 3, 3, 3}, {3, 3, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, false, 0, 0, true, none},
        {S::kTextArea, {"textfield", "textfield hover", nullptr, "textfield on"},
         {3, 3, 3, 3}, {3, 3, 3, 3}, {4, 4, 4, 4}, {}, kUpperLeft, true, 0, 0, true, none},
        {S::kWindow, {"window", nullptr, nullptr, nullptr, "window on"},
         {8, 8, 18, 8}, {10, 10, 20, 10}, {}, {7, 7, 7, 7}, kUpperCenter, false, 0, 0, true,
         Vector2f(0.0f, -18.0f)},
        {S::kHorizontalSlider, {"horizontalslider"},
         {3, 3, 0, 0}, {-1, -1, 0, 0}, {4, 4, 4, 4}, {}, kMiddleLeft, false, 0, 12, true, none},
        {S::kHorizontalSliderThumb, {"slider thumb", "slidert humb hover", "slider thumb active"},
         {4, 4, 0, 0}, {7, 7, 0, 0}, {}, {}, kMiddleLeft, false, 12, 12, false, none},
        {S::kVerticalSlider, {"verticalslider"},
         {0, 0, 3, 3}, {0, 0, -1, -1}, {4, 4, 4, 4}, {}, kMiddleLeft, false, 12, 0, false, none},
        {S::kVerticalSliderThumb, {"slider thumb", "slidert humb hover", "slider thumb active"},
         {}, {0, 0, 7, 7}, {}, {}, kMiddleLeft, false, 12, 12, false, none},
        {S::kHorizontalScrollbar, {"horizontal scrollbar"},
         {9, 9, 0, 0}, {}, {4, 4, 1, 4}, {}, kMiddleLeft, false, 0, 15, true, none},
        {S::kHorizontalScrollbarThumb, {"horizontal scrollbar thumb"},
         {6, 6, 0, 0}, {6, 6, 0, 0}, {}, {}, kMiddleLeft, false, 0, 13, true, none},
        {S::kHorizontalScrollbarLeftButton, {}, {}, {}, {}, {}, kMiddleLeft, false, 0, 0, true, none},
        {S::kHorizontalScrollbarRightButton, {}, {}, {}, {}, {}, kMiddleLeft, false, 0, 0, true, none},
        {S::kVerticalScrollbar, {"vertical scrollbar"},
         {0, 0, 9, 9}, {0, 0, 1, 1}, {1, 4, 4, 4}, {}, kUpperLeft, false, 15, 0, false, none},
        {S::kVerticalScrollbarThumb, {"vertical scrollbar thumb"},
         {0, 0, 6, 6}, {0, 0, 6, 6}, {}, {}, kUpperLeft, false, 13, 0, false, none},
        {S::kVerticalScrollbarUpButton, {}, {}, {}, {}, {}, kUpperLeft, false, 0, 0, true, none},
        {S::kVerticalScrollbarDownButton, {}, {}, {}, {}, {}, kUpperLeft, false, 0, 0, true, none},
        {S::kScrollView, {}, {}, {}, {}, {}, kUpperLeft, false, 0, 0, true, none},
    };
    // clang-format on

    BakedGUISkin skin;
    // The font is set on the skin alone; the slot styles' own font references are not assigned
    // here.
    skin.font = PPtr<Object>(font);
    // The table's 20 rows name 20 different slots, one for each entry of kSkinSlotFields. A slot
    // added there also needs a row here, or its style would keep its defaults and never get its
    // name.
    for (const SlotLooks& look : looks)
    {
        BakedGUIStyle& style = skin.slots[look.slot];
        // Adding 2 skips the "m_" prefix, so "m_HorizontalSliderThumb" becomes
        // "horizontalsliderthumb". Every entry of the field table must therefore begin with a
        // prefix of exactly two characters.
        style.name = ToLowerString(kSkinSlotFields[look.slot] + 2);
        // Every state gets a text colour, even one without an image. Only the plain normal state
        // takes the light grey; the other seven, focused and on normal included, take full white.
        for (int state = 0; state < BakedGUIStyle::kStateCount; ++state)
        {
            // Text is light on the dark images, bright while hovered or pressed.
            style.states[state].textColor = state == BakedGUIStyle::kNormal ? kLightText : kBrightText;
            // The check must come before the name is built, since appending a null pointer to a
            // std::string is undefined behaviour. "button hover" is looked up as "GameSkin/button
            // hover.png".
            if (look.images[state] != nullptr)
                style.states[state].background =
                    PPtr<Object>(imageByName(std::string("GameSkin/") + look.images[state] + ".png"));
        }
        style.border = look.border;
        style.padding = look.padding;
        style.margin = look.margin;
        style.overflow = look.overflow;
        style.alignment = look.alignment;
        style.wordWrap = look.wordWrap;
        style.fixedWidth = look.fixedWidth;
        style.fixedHeight = look.fixedHeight;
        style.stretchWidth = look.stretchWidth;
        // Only the window has an offset other than zero: its -18 against a top padding of 20
        // leaves 2. Style fields not assigned in this loop, such as clipping, font size and
        // stretchHeight, keep the defaults of BakedGUIStyle.
        style.contentOffset = look.contentOffset;
    }
    // The custom styles and the settings are left as BakedGUISkin initialises them, yet both are
    // still written by Transfer.
    return skin;
}
