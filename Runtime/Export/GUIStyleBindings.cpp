/*
 * Gives managed GUIStyle objects a native record, fills it from their fields, and forwards
 * measuring, drawing and text cursor calls to it. Init makes the record, stores its address in the
 * managed object and enters it in a mutex-guarded set. ApplyToCache copies the managed values
 * over, so a later change to a managed field reaches the record only through another ApplyToCache.
 * Cleanup detaches the record and queues DeleteStyle. DeleteStyle and ReleaseGUIStyleRecords both
 * take a pointer out of the set before deleting it, which is how a record reached by both is freed
 * once.
 */
#include "Runtime/Export/GUIStyleBindings.h"

#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIEventDispatcher.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Mono/ManagedReleaseQueue.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoObjectBinding.h"

#include "Runtime/Threads/Mutex.h"

#include <cstdint>
#include <unordered_set>

namespace
{
// The managed object is read in place through a struct laid over it, so ScriptingGUIStyle has to
// keep the field order and sizes of the managed class.
ScriptingGUIStyle& ManagedStyle(MonoObject* self)
{
    if (self == nullptr)
        RaiseNullReferenceException();
    return *reinterpret_cast<ScriptingGUIStyle*>(self);
}

// The native record of a managed style; raises for a style without one.
GUIStyle& Record(GUIStyle* style)
{
    // Null means that Init has not run or that Cleanup has cleared the field. The test sees null
    // alone, so the rule against using styles after ReleaseGUIStyleRecords rests on the callers.
    if (style == nullptr)
        RaiseNullReferenceExceptionFormatted("The GUIStyle has no native record");
    return *style;
}

// Reads the ID straight from the wrapper without resolving the object, so nothing is looked up or
// loaded here. A null wrapper gives 0.
int WrapperInstanceID(MonoObject* wrapper)
{
    return wrapper ? reinterpret_cast<ScriptingObjectWrapper*>(wrapper)->instanceID : 0;
}

// Builds the content for one call. The text is not copied: it points into the managed string, so
// the result must not be kept beyond the call that receives it.
GUIContent Content(MonoString* text, MonoObject* image)
{
    GUIContent content;
    if (text != nullptr)
    {
        // Managed strings are UTF-16, and the length counts 16-bit units: a character outside the
        // basic plane, such as an emoji, counts as 2. Passing the length also lets a string
        // contain zero characters.
        content.text = reinterpret_cast<const std::uint16_t*>(mono_string_chars(text));
        content.length = mono_string_length(text);
    }
    // The image is optional, hence the lookup that accepts a missing object.
    content.image = dynamic_object_cast<Texture>(MonoObjectToObjectOrNull(image));
    return content;
}

void CopyInsets(MonoObject* managed, GUIRectOffset& insets)
{
    // Resetting first means that a null managed object leaves default insets, not those of an
    // earlier call.
    insets = GUIRectOffset();
    if (managed == nullptr)
        return;
    const auto& source = *reinterpret_cast<const ScriptingRectInsets*>(managed);
    insets.left = source.left;
    insets.right = source.right;
    insets.top = source.top;
    insets.bottom = source.bottom;
}

// Every record made and not freed yet. The loading thread makes records too
// (styles read from a file).
struct StyleRecords
{
    Mutex mutex;
    // Being in this set means that the record is still to be deleted. Whoever removes a pointer
    // takes over the duty to delete it.
    std::unordered_set<GUIStyle*> live;
};

StyleRecords& Records()
{
    // Made on first use, which C++ guards against two threads arriving together. It is never
    // destroyed, so a release that comes late in the process's exit still finds a working mutex
    // and set.
    static StyleRecords* s_Records = new StyleRecords(); // lives until the process ends
    return *s_Records;
}

// A record freed at shutdown may still be queued by its finaliser: it is
// freed once, by whichever comes first.
void DeleteStyle(void* pointer)
{
    auto* style = static_cast<GUIStyle*>(pointer);
    {
        StyleRecords& records = Records();
        Mutex::AutoLock lock(records.mutex);
        // Nothing erased means that ReleaseGUIStyleRecords took the record first, or that the
        // pointer is null because Cleanup ran on a style without a record. Null is never inserted,
        // so both cases end here.
        if (records.live.erase(style) == 0)
            return;
    }
    // The inner block has ended, so the record's destructor runs without the mutex held.
    delete style;
}
} // namespace

void ReleaseGUIStyleRecords()
{
    std::unordered_set<GUIStyle*> left;
    {
        StyleRecords& records = Records();
        Mutex::AutoLock lock(records.mutex);
        // The swap empties the shared set in one step under the lock. A DeleteStyle still queued
        // for one of these records then finds nothing to erase and returns.
        left.swap(records.live);
    }
    for (GUIStyle* style : left)
        delete style;
}

// The count is a snapshot that another thread may change once the lock is dropped. It falls when
// DeleteStyle erases a record, not at the moment Cleanup clears the managed field.
std::size_t GetGUIStyleRecordCount()
{
    StyleRecords& records = Records();
    Mutex::AutoLock lock(records.mutex);
    return records.live.size();
}

void GUIStyle_Init(MonoObject* self)
{
    ScriptingGUIStyle& managed = ManagedStyle(self);
    // A second Init on the same object keeps the first record; replacing it would lose the only
    // managed pointer to it.
    if (managed.record != nullptr)
        return;
    managed.record = new GUIStyle();
    StyleRecords& records = Records();
    Mutex::AutoLock lock(records.mutex);
    records.live.insert(managed.record);
}

void GUIStyle_Cleanup(MonoObject* self)
{
    // A null self is ignored here, where the other calls that take the managed style raise.
    if (self == nullptr)
        return;
    ScriptingGUIStyle& managed = *reinterpret_cast<ScriptingGUIStyle*>(self);
    GUIStyle* record = managed.record;
    // The field is cleared before the release is queued, so a later call that reads it sees null
    // and not a record about to go. A repeated Cleanup then queues null, which DeleteStyle
    // ignores.
    managed.record = nullptr;
    // Cleanup can run on the finaliser thread while the main thread is using styles, so the
    // deletion is handed to the main thread.
    ReleaseOnMainThread(DeleteStyle, record);
}

// Overwrites the values listed below on every call, with no check for what has changed. Textures
// and the font are stored as instance IDs, so the record holds no pointer to a managed object.
void GUIStyle_Internal_ApplyToCache(MonoObject* self)
{
    const ScriptingGUIStyle& managed = ManagedStyle(self);
    GUIStyle& style = Record(managed.record);
    // Both arrays use the same index for the same state, and both must have at least 8 entries.
    for (int i = 0; i < 8; ++i)
    {
        GUIStyleState& state = style.m_States[i];
        // A state that is null on the managed side falls back to the defaults instead of keeping
        // the background and colour of the previous call.
        state = GUIStyleState();
        if (const auto* source = reinterpret_cast<const ScriptingGUIStyleState*>(managed.states[i]))
        {
            state.background.SetInstanceID(WrapperInstanceID(source->background));
            state.textColor = source->textColor;
        }
    }
    CopyInsets(managed.border, style.m_Border);
    CopyInsets(managed.padding, style.m_Padding);
    CopyInsets(managed.margin, style.m_Margin);
    CopyInsets(managed.overflow, style.m_Overflow);
    style.m_Font.SetInstanceID(WrapperInstanceID(managed.font));
    style.m_ImagePosition = managed.imagePosition;
    style.m_Alignment = managed.alignment;
    // The managed boolean is an integer type, so it is compared with 0 to give a C++ bool.
    style.m_WordWrap = managed.wordWrap != 0;
    style.m_Clipping = managed.clipping;
    style.m_ContentOffset = managed.contentOffset;
    style.m_ClipOffset = managed.clipOffset;
    style.m_FixedWidth = managed.fixedWidth;
    style.m_FixedHeight = managed.fixedHeight;
    style.m_FontSize = managed.fontSize;
    style.m_FontStyle = managed.fontStyle;
}

float GUIStyle_Internal_GetLineHeight(GUIStyle* style)
{
    return Record(style).GetLineHeight();
}

void GUIStyle_Internal_CalcSize(GUIStyle* style, MonoString* text, MonoObject* image, Vector2f* size)
{
    *size = Record(style).CalcSize(Content(text, image));
}

// The arguments arrive packed in one struct passed by address. Its style field is the native
// record, checked by Record, while the struct pointer itself is used unchecked.
void GUIStyle_Internal_Draw(const ScriptingGUIDrawRecord* record, MonoBoolean isHover, MonoBoolean isActive,
                            MonoBoolean on, MonoBoolean hasKeyboardFocus)
{
    Record(record->style)
        .Draw(record->position, Content(record->text, record->image), isHover != 0, isActive != 0, on != 0,
              hasKeyboardFocus != 0);
}

// Works like Internal_Draw, with the selection's two positions and the cursor and selection
// colours added to the struct. The positions are passed on as they come, with no range or order
// check here.
void GUIStyle_Internal_DrawWithTextSelection(const ScriptingGUISelectionDrawRecord* record,
                                             MonoBoolean isHover, MonoBoolean isActive, MonoBoolean on,
                                             MonoBoolean hasKeyboardFocus,
                                             MonoBoolean drawSelectionAsComposition)
{
    Record(record->style)
        .DrawWithTextSelection(record->position, Content(record->text, record->image), isHover != 0,
                               isActive != 0, on != 0, hasKeyboardFocus != 0, drawSelectionAsComposition != 0,
                               record->firstPos, record->lastPos, record->cursorColor,
                               record->selectionColor);
}

// The rectangle and the colour come by address and are read during the call only.
void GUIStyle_INTERNAL_CALL_Internal_DrawCursor(GUIStyle* style, const Rectf* position, MonoString* text,
                                                MonoObject* image, int index, const ColorRGBAf* cursorColor)
{
    Record(style).DrawCursor(*position, Content(text, image), index, *cursorColor);
}

void GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition(GUIStyle* style, const Rectf* position,
                                                            MonoString* text, MonoObject* image, int index,
                                                            Vector2f* result)
{
    *result = Record(style).GetCursorPixelPosition(*position, Content(text, image), index);
}

// Goes the opposite way to GetCursorPixelPosition: a point comes in and a string index comes out,
// for the same rectangle and content.
int GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex(GUIStyle* style, const Rectf* position,
                                                         MonoString* text, MonoObject* image,
                                                         const Vector2f* point)
{
    return Record(style).GetCursorStringIndex(*position, Content(text, image), *point);
}

float GUIStyle_Internal_GetCursorFlashOffset()
{
    GUIEventDispatcher* dispatcher = GetGUIEventDispatcherPtr();
    // Without a dispatcher there is no input time to report, so the offset is 0.
    return dispatcher ? dispatcher->GetLastInputTime() : 0.0f;
}

// No font record is needed here: the default font belongs to the GUIStyle class, not to one style.
void GUIStyle_SetDefaultFont(MonoObject* font)
{
    GUIStyle::SetDefaultFont(dynamic_object_cast<Font>(MonoObjectToObjectOrNull(font)));
}
