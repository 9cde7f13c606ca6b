// Native code reads and writes the managed records by address: each field's
// offset and width in the engine assembly must match its native twin, and a
// value type's size the twin's size.

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Input/Touch.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Network/NetworkMessageInfo.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <cstddef>

namespace
{
// Compares the layout of managed records, as Mono reports it at run time, with the layout the C++
// compiler gave their native twins. Two tables hold the native side, one row per field and one per
// value type, and the tests walk them, asking Mono for each class by name. ManagedField brings
// Mono's offsets to the same origin as offsetof, so both sides can be compared directly. Matrix
// elements are checked apart from the tables, because their names and offsets follow from row and
// column. A change to a record on either side has to be made on the other side and in the tables.
struct FieldRow
{
    // Looked up by name in the engine assembly, so a renamed managed class shows up as a failing
    // test and not as a build error.
    const char* managedClass;
    // The exact name of the managed field, prefix included, because Mono finds it by this string.
    // It often differs from the native member: the field m_XMin of Rect is paired with x of Rectf.
    const char* managedField;
    // Bytes from the start of the native twin. For a value type the twin holds only the data, so
    // its first field is at 0. For a class the twin describes the whole managed object, so the
    // offset counts the object header too.
    size_t nativeOffset;
    // Bytes the native member takes. An offset can agree while the width does not, for example
    // when one side stores a flag in one byte and the other in four with padding behind it; native
    // code would then read or write bytes that do not belong to the field.
    size_t nativeSize;
};

// Builds one row from a native type and member. Offset and width come from the compiler, so a
// member that is renamed or removed stops the build, while one that moves or changes width alters
// the row and fails against the managed side. The managed names are plain strings and are checked
// only when the test runs. The macro yields a braced FieldRow value, so it can stand among rows
// written out by hand, as the elements of native arrays are.
#define QUELT_FIELD(managedClass, managedField, Native, member)                                              \
    FieldRow                                                                                                 \
    {                                                                                                        \
        managedClass, managedField, offsetof(Native, member), sizeof(Native::member)                         \
    }

// Every record field native code reaches, with the twin's field.
const FieldRow kFields[] = {
    QUELT_FIELD("Vector2", "x", Vector2f, x),
    QUELT_FIELD("Vector2", "y", Vector2f, y),
    QUELT_FIELD("Vector3", "x", Vector3f, x),
    QUELT_FIELD("Vector3", "y", Vector3f, y),
    QUELT_FIELD("Vector3", "z", Vector3f, z),
    QUELT_FIELD("Vector4", "x", Vector4f, x),
    QUELT_FIELD("Vector4", "y", Vector4f, y),
    QUELT_FIELD("Vector4", "z", Vector4f, z),
    QUELT_FIELD("Vector4", "w", Vector4f, w),
    QUELT_FIELD("Quaternion", "x", Quaternionf, x),
    QUELT_FIELD("Quaternion", "y", Quaternionf, y),
    QUELT_FIELD("Quaternion", "z", Quaternionf, z),
    QUELT_FIELD("Quaternion", "w", Quaternionf, w),
    QUELT_FIELD("Rect", "m_XMin", Rectf, x),
    QUELT_FIELD("Rect", "m_YMin", Rectf, y),
    QUELT_FIELD("Rect", "m_Width", Rectf, width),
    QUELT_FIELD("Rect", "m_Height", Rectf, height),
    QUELT_FIELD("Color", "r", ColorRGBAf, r),
    QUELT_FIELD("Color", "g", ColorRGBAf, g),
    QUELT_FIELD("Color", "b", ColorRGBAf, b),
    QUELT_FIELD("Color", "a", ColorRGBAf, a),
    QUELT_FIELD("Color32", "r", ColorRGBA32, r),
    QUELT_FIELD("Color32", "g", ColorRGBA32, g),
    QUELT_FIELD("Color32", "b", ColorRGBA32, b),
    QUELT_FIELD("Color32", "a", ColorRGBA32, a),
    QUELT_FIELD("Touch", "m_FingerId", Touch, fingerId),
    QUELT_FIELD("Touch", "m_Position", Touch, position),
    QUELT_FIELD("Touch", "m_PositionDelta", Touch, deltaPosition),
    QUELT_FIELD("Touch", "m_TimeDelta", Touch, deltaTime),
    QUELT_FIELD("Touch", "m_TapCount", Touch, tapCount),
    QUELT_FIELD("Touch", "m_Phase", Touch, phase),
    QUELT_FIELD("Resolution", "m_Width", ScreenResolution, width),
    QUELT_FIELD("Resolution", "m_Height", ScreenResolution, height),
    QUELT_FIELD("Resolution", "m_RefreshRate", ScreenResolution, refreshRate),
    QUELT_FIELD("RaycastHit", "m_Point", ScriptingRaycastHit, point),
    QUELT_FIELD("RaycastHit", "m_Normal", ScriptingRaycastHit, normal),
    QUELT_FIELD("RaycastHit", "m_FaceID", ScriptingRaycastHit, faceID),
    QUELT_FIELD("RaycastHit", "m_Distance", ScriptingRaycastHit, distance),
    QUELT_FIELD("RaycastHit", "m_UV", ScriptingRaycastHit, barycentric),
    QUELT_FIELD("RaycastHit", "m_Collider", ScriptingRaycastHit, collider),
    QUELT_FIELD("ContactPoint", "m_Point", ScriptingContactPoint, point),
    QUELT_FIELD("ContactPoint", "m_Normal", ScriptingContactPoint, normal),
    QUELT_FIELD("ContactPoint", "m_ThisCollider", ScriptingContactPoint, thisCollider),
    QUELT_FIELD("ContactPoint", "m_OtherCollider", ScriptingContactPoint, otherCollider),
    QUELT_FIELD("Collision", "m_RelativeVelocity", ScriptingCollision, relativeVelocity),
    QUELT_FIELD("Collision", "m_Rigidbody", ScriptingCollision, rigidbody),
    QUELT_FIELD("Collision", "m_Collider", ScriptingCollision, collider),
    QUELT_FIELD("Collision", "m_Contacts", ScriptingCollision, contacts),
    QUELT_FIELD("ControllerColliderHit", "m_Controller", ScriptingControllerColliderHit, controller),
    QUELT_FIELD("ControllerColliderHit", "m_Collider", ScriptingControllerColliderHit, collider),
    QUELT_FIELD("ControllerColliderHit", "m_Point", ScriptingControllerColliderHit, point),
    QUELT_FIELD("ControllerColliderHit", "m_Normal", ScriptingControllerColliderHit, normal),
    QUELT_FIELD("ControllerColliderHit", "m_MoveDirection", ScriptingControllerColliderHit, moveDirection),
    QUELT_FIELD("ControllerColliderHit", "m_MoveLength", ScriptingControllerColliderHit, moveLength),
    QUELT_FIELD("ControllerColliderHit", "m_Push", ScriptingControllerColliderHit, push),
    QUELT_FIELD("Particle", "m_Position", ScriptingParticle, position),
    QUELT_FIELD("Particle", "m_Velocity", ScriptingParticle, velocity),
    QUELT_FIELD("Particle", "m_Size", ScriptingParticle, size),
    QUELT_FIELD("Particle", "m_Rotation", ScriptingParticle, rotation),
    QUELT_FIELD("Particle", "m_AngularVelocity", ScriptingParticle, angularVelocity),
    QUELT_FIELD("Particle", "m_Energy", ScriptingParticle, energy),
    QUELT_FIELD("Particle", "m_StartEnergy", ScriptingParticle, startEnergy),
    QUELT_FIELD("Particle", "m_Color", ScriptingParticle, color),
    QUELT_FIELD("LayerMask", "m_Mask", ScriptingLayerMask, mask),
    QUELT_FIELD("CacheIndex", "m_Name", ScriptingCacheIndex, name),
    QUELT_FIELD("CacheIndex", "m_BytesUsed", ScriptingCacheIndex, bytesUsed),
    QUELT_FIELD("CacheIndex", "m_Expires", ScriptingCacheIndex, expires),
    QUELT_FIELD("ReferenceData", "m_InstanceID", ScriptingReferenceData, instanceID),
    QUELT_FIELD("ReferenceData", "m_CachedPtr", ScriptingReferenceData, cachedPtr),
    {"BoneWeight", "m_Weight0", offsetof(ScriptingBoneWeight, weight[0]), sizeof(float)},
    {"BoneWeight", "m_Weight3", offsetof(ScriptingBoneWeight, weight[3]), sizeof(float)},
    {"BoneWeight", "m_BoneIndex0", offsetof(ScriptingBoneWeight, boneIndex[0]), sizeof(int)},
    {"BoneWeight", "m_BoneIndex3", offsetof(ScriptingBoneWeight, boneIndex[3]), sizeof(int)},
    QUELT_FIELD("Object", "m_NativeInstanceID", ScriptingObjectWrapper, instanceID),
    QUELT_FIELD("Object", "m_NativePointer", ScriptingObjectWrapper, pointer),
    QUELT_FIELD("NativeHandleBase", "m_Ptr", ScriptingNativeHandle, pointer),
    QUELT_FIELD("AnimationCurve", "m_Ptr", ScriptingAnimationCurve, curve),
    QUELT_FIELD("AnimationEvent", "m_Ptr", ScriptingAnimationEvent, event),
    QUELT_FIELD("AnimationEvent", "m_Source", ScriptingAnimationEvent, source),
    QUELT_FIELD("TextureDrawArguments", "screenRect", ScriptingTextureDrawArguments, screenRect),
    QUELT_FIELD("TextureDrawArguments", "texture", ScriptingTextureDrawArguments, texture),
    QUELT_FIELD("TextureDrawArguments", "sourceRect", ScriptingTextureDrawArguments, sourceRect),
    QUELT_FIELD("TextureDrawArguments", "leftBorder", ScriptingTextureDrawArguments, leftBorder),
    QUELT_FIELD("TextureDrawArguments", "rightBorder", ScriptingTextureDrawArguments, rightBorder),
    QUELT_FIELD("TextureDrawArguments", "topBorder", ScriptingTextureDrawArguments, topBorder),
    QUELT_FIELD("TextureDrawArguments", "bottomBorder", ScriptingTextureDrawArguments, bottomBorder),
    QUELT_FIELD("TextureDrawArguments", "color", ScriptingTextureDrawArguments, color),
    QUELT_FIELD("TextureDrawArguments", "material", ScriptingTextureDrawArguments, material),
    QUELT_FIELD("RectInsets", "m_Left", ScriptingRectInsets, left),
    QUELT_FIELD("RectInsets", "m_Right", ScriptingRectInsets, right),
    QUELT_FIELD("RectInsets", "m_Top", ScriptingRectInsets, top),
    QUELT_FIELD("RectInsets", "m_Bottom", ScriptingRectInsets, bottom),
    QUELT_FIELD("RectInsets", "m_SourceStyle", ScriptingRectInsets, sourceStyle),
    QUELT_FIELD("GUIStyleState", "m_Background", ScriptingGUIStyleState, background),
    QUELT_FIELD("GUIStyleState", "m_TextColor", ScriptingGUIStyleState, textColor),
    QUELT_FIELD("GUIStyleState", "m_SourceStyle", ScriptingGUIStyleState, sourceStyle),
    QUELT_FIELD("GUIStyle", "m_Ptr", ScriptingGUIStyle, record),
    QUELT_FIELD("GUIStyle", "m_Name", ScriptingGUIStyle, name),
    {"GUIStyle", "m_Normal", offsetof(ScriptingGUIStyle, states[0]), sizeof(MonoObject*)},
    {"GUIStyle", "m_Hover", offsetof(ScriptingGUIStyle, states[1]), sizeof(MonoObject*)},
    {"GUIStyle", "m_Active", offsetof(ScriptingGUIStyle, states[2]), sizeof(MonoObject*)},
    {"GUIStyle", "m_Focused", offsetof(ScriptingGUIStyle, states[3]), sizeof(MonoObject*)},
    {"GUIStyle", "m_OnNormal", offsetof(ScriptingGUIStyle, states[4]), sizeof(MonoObject*)},
    {"GUIStyle", "m_OnHover", offsetof(ScriptingGUIStyle, states[5]), sizeof(MonoObject*)},
    {"GUIStyle", "m_OnActive", offsetof(ScriptingGUIStyle, states[6]), sizeof(MonoObject*)},
    {"GUIStyle", "m_OnFocused", offsetof(ScriptingGUIStyle, states[7]), sizeof(MonoObject*)},
    QUELT_FIELD("GUIStyle", "m_Border", ScriptingGUIStyle, border),
    QUELT_FIELD("GUIStyle", "m_Padding", ScriptingGUIStyle, padding),
    QUELT_FIELD("GUIStyle", "m_Margin", ScriptingGUIStyle, margin),
    QUELT_FIELD("GUIStyle", "m_Overflow", ScriptingGUIStyle, overflow),
    QUELT_FIELD("GUIStyle", "m_Font", ScriptingGUIStyle, font),
    QUELT_FIELD("GUIStyle", "m_ImagePosition", ScriptingGUIStyle, imagePosition),
    QUELT_FIELD("GUIStyle", "m_Alignment", ScriptingGUIStyle, alignment),
    QUELT_FIELD("GUIStyle", "m_WordWrap", ScriptingGUIStyle, wordWrap),
    QUELT_FIELD("GUIStyle", "m_TextClipping", ScriptingGUIStyle, clipping),
    QUELT_FIELD("GUIStyle", "m_ContentOffset", ScriptingGUIStyle, contentOffset),
    QUELT_FIELD("GUIStyle", "m_ClipOffset", ScriptingGUIStyle, clipOffset),
    QUELT_FIELD("GUIStyle", "m_FixedWidth", ScriptingGUIStyle, fixedWidth),
    QUELT_FIELD("GUIStyle", "m_FixedHeight", ScriptingGUIStyle, fixedHeight),
    QUELT_FIELD("GUIStyle", "m_FontSize", ScriptingGUIStyle, fontSize),
    QUELT_FIELD("GUIStyle", "m_FontStyle", ScriptingGUIStyle, fontStyle),
    QUELT_FIELD("GUIStyle", "m_StretchWidth", ScriptingGUIStyle, stretchWidth),
    QUELT_FIELD("GUIStyle", "m_StretchHeight", ScriptingGUIStyle, stretchHeight),
    QUELT_FIELD("GUIDrawRecord", "text", ScriptingGUIDrawRecord, text),
    QUELT_FIELD("GUIDrawRecord", "image", ScriptingGUIDrawRecord, image),
    QUELT_FIELD("GUIDrawRecord", "style", ScriptingGUIDrawRecord, style),
    QUELT_FIELD("GUIDrawRecord", "position", ScriptingGUIDrawRecord, position),
    QUELT_FIELD("GUISelectionDrawRecord", "style", ScriptingGUISelectionDrawRecord, style),
    QUELT_FIELD("GUISelectionDrawRecord", "text", ScriptingGUISelectionDrawRecord, text),
    QUELT_FIELD("GUISelectionDrawRecord", "image", ScriptingGUISelectionDrawRecord, image),
    QUELT_FIELD("GUISelectionDrawRecord", "position", ScriptingGUISelectionDrawRecord, position),
    QUELT_FIELD("GUISelectionDrawRecord", "firstPos", ScriptingGUISelectionDrawRecord, firstPos),
    QUELT_FIELD("GUISelectionDrawRecord", "lastPos", ScriptingGUISelectionDrawRecord, lastPos),
    QUELT_FIELD("GUISelectionDrawRecord", "cursorColor", ScriptingGUISelectionDrawRecord, cursorColor),
    QUELT_FIELD("GUISelectionDrawRecord", "selectionColor", ScriptingGUISelectionDrawRecord, selectionColor),
// The event record inside the managed Event.
#define QUELT_EVENT_FIELD(managedField, member)                                                              \
    FieldRow                                                                                                 \
    {                                                                                                        \
        "Event", managedField, offsetof(ScriptingEvent, record) + offsetof(InputEvent, member),              \
            sizeof(InputEvent::member)                                                                       \
    }
    QUELT_EVENT_FIELD("m_Type", type),
    QUELT_EVENT_FIELD("m_MousePosition", mousePosition),
    QUELT_EVENT_FIELD("m_Delta", delta),
    QUELT_EVENT_FIELD("m_Button", button),
    QUELT_EVENT_FIELD("m_Modifiers", modifiers),
    QUELT_EVENT_FIELD("m_Pressure", pressure),
    QUELT_EVENT_FIELD("m_ClickCount", clickCount),
    QUELT_EVENT_FIELD("m_Character", character),
    QUELT_EVENT_FIELD("m_KeyCode", keycode),
    QUELT_EVENT_FIELD("m_CommandName", m_CommandName),
#undef QUELT_EVENT_FIELD
    // Keys of animation curves: time, value, in and out slopes.
    QUELT_FIELD("Keyframe", "m_Time", Keyframe, time),
    QUELT_FIELD("Keyframe", "m_Value", Keyframe, value),
    QUELT_FIELD("Keyframe", "m_InTangent", Keyframe, inSlope),
    QUELT_FIELD("Keyframe", "m_OutTangent", Keyframe, outSlope),
    // Network values: a player is its number, a view ID three words; the
    // stream handed to scripts carries the packer.
    {"NetworkPlayer", "m_Index", 0, sizeof(std::int32_t)},
    {"NetworkViewID", "m_LevelPrefix", 0, sizeof(std::uint32_t)},
    {"NetworkViewID", "m_ID", 4, sizeof(std::uint32_t)},
    {"NetworkViewID", "m_Type", 8, sizeof(std::uint32_t)},
    QUELT_FIELD("NetworkMessageInfo", "m_TimeStamp", NetworkMessageInfo, timeStamp),
    QUELT_FIELD("NetworkMessageInfo", "m_Sender", NetworkMessageInfo, sender),
    QUELT_FIELD("NetworkMessageInfo", "m_ViewID", NetworkMessageInfo, viewID),
    QUELT_FIELD("BitStream", "m_Ptr", ScriptingNativeHandle, pointer),
};
#undef QUELT_FIELD

// The size of each value type; classes are checked by their fields only.
const struct
{
    // Has to name a value type: the size test stops at a row whose class is missing or is a
    // reference type.
    const char* managedClass;
    // The full size, padding at the end included. Matching fields do not prove it: a twin with
    // extra bytes after its last field passes the field test, yet in an array of such records
    // every element after the first would sit at a different address on the two sides.
    size_t nativeSize;
} kValueSizes[] = {
    {"Vector2", sizeof(Vector2f)},
    {"Vector3", sizeof(Vector3f)},
    {"Vector4", sizeof(Vector4f)},
    {"Quaternion", sizeof(Quaternionf)},
    {"Matrix4x4", sizeof(Matrix4x4f)},
    {"Rect", sizeof(Rectf)},
    {"Color", sizeof(ColorRGBAf)},
    {"Color32", sizeof(ColorRGBA32)},
    {"Touch", sizeof(Touch)},
    {"Resolution", sizeof(ScreenResolution)},
    {"RaycastHit", sizeof(ScriptingRaycastHit)},
    {"ContactPoint", sizeof(ScriptingContactPoint)},
    {"Particle", sizeof(ScriptingParticle)},
    {"LayerMask", sizeof(ScriptingLayerMask)},
    {"CacheIndex", sizeof(ScriptingCacheIndex)},
    {"ReferenceData", sizeof(ScriptingReferenceData)},
    {"BoneWeight", sizeof(ScriptingBoneWeight)},
    {"GUIDrawRecord", sizeof(ScriptingGUIDrawRecord)},
    {"GUISelectionDrawRecord", sizeof(ScriptingGUISelectionDrawRecord)},
    {"Keyframe", sizeof(Keyframe)},
    {"NetworkPlayer", sizeof(std::int32_t)},
    {"NetworkViewID", sizeof(NetworkViewID)},
    {"NetworkMessageInfo", sizeof(NetworkMessageInfo)},
};

// Adds the one question the tests share, where Mono placed a field and how wide it is. The fixture
// keeps no state of its own between calls; results go out through the two reference parameters.
class RecordLayout : public ScriptingTest
{
protected:
    // The field's offset from the start of the record's data (after the
    // object header for a value type, from the object's start for a class)
    // and its width; false when the field is missing.
    bool ManagedField(const char* className, const char* fieldName, size_t& offset, size_t& size)
    {
        // A missing class and a missing field both end in false with the outputs untouched, so a
        // caller must test the result before using them.
        MonoClass* klass = EngineClass(className);
        MonoClassField* field = klass ? mono_class_get_field_from_name(klass, fieldName) : nullptr;
        if (field == nullptr)
            return false;
        offset = mono_field_get_offset(field);
        // Mono counts field offsets from the start of an object, header included, even for value
        // types, whose native twin has no header. With a header of 16 bytes, as on 64-bit
        // platforms, the second float of a Vector2 is reported at 20 and becomes 4 here. For a
        // class the offset stays as it is, since the native twin of a class begins with the header
        // as well.
        if (mono_class_is_valuetype(klass))
            offset -= sizeof(MonoObject);
        // Mono hands back the alignment through this variable; it is not compared, as a difference
        // that matters shows up in the offsets or the size.
        int align = 0;
        // This is the space the field takes inside its record: a reference counts as one pointer,
        // whatever it refers to, and a nested value type counts in full. That is why rows for
        // strings, styles and textures carry the width of a pointer.
        size = static_cast<size_t>(mono_type_size(mono_field_get_type(field), &align));
        return true;
    }
};

TEST_F(RecordLayout, FieldsSitWhereTheNativeTwinsHaveThem)
{
    for (const FieldRow& row : kFields)
    {
        size_t offset = 0, size = 0;
        // A field that cannot be found ends the test at once, since offset and size would still be
        // 0 and the comparisons would mean nothing.
        ASSERT_TRUE(ManagedField(row.managedClass, row.managedField, offset, size))
            << row.managedClass << "." << row.managedField;
        // Both comparisons let the loop go on, so one run lists all the fields that moved. When a
        // field changes width, the ones behind it often shift too, and the first failure in a
        // record is the one to look at.
        EXPECT_EQ(offset, row.nativeOffset) << row.managedClass << "." << row.managedField;
        EXPECT_EQ(size, row.nativeSize) << row.managedClass << "." << row.managedField;
    }
}

// Checks the sixteen matrix fields by building their names, which keeps row and column in one
// place. Exchanging the two would transpose each matrix passed between scripts and native code,
// while the size of the type would still match.
TEST_F(RecordLayout, MatrixElementsAreStoredColumnByColumn)
{
    // Only the addresses of its elements are used; the values are never read.
    Matrix4x4f native;
    const char names[] = "0123";
    for (int row = 0; row < 4; ++row)
    {
        for (int column = 0; column < 4; ++column)
        {
            // The first digit is the row and the second the column, so row 1 and column 2 give
            // m12.
            const std::string field = std::string("m") + names[row] + names[column];
            // Elements of one column are neighbours, and each step to the next column skips four.
            // For m12 this gives 1 + 4 * 2 = 9, so the field must lie 9 * 4 = 36 bytes in; stored
            // row by row it would be element 6, at 24.
            const int index = row + 4 * column;
            size_t offset = 0, size = 0;
            ASSERT_TRUE(ManagedField("Matrix4x4", field.c_str(), offset, size)) << field;
            // The expected offset is measured through the native index operator. This ties the
            // managed field to the element native code gets for the same index, so a change in how
            // the operator maps its index fails here too.
            EXPECT_EQ(offset, static_cast<size_t>(reinterpret_cast<char*>(&native[index]) -
                                                  reinterpret_cast<char*>(&native)))
                << field;
            EXPECT_EQ(size, sizeof(float)) << field;
        }
    }
}

TEST_F(RecordLayout, ValueTypesHaveTheirTwinsSize)
{
    for (const auto& row : kValueSizes)
    {
        MonoClass* klass = EngineClass(row.managedClass);
        ASSERT_NE(klass, nullptr) << row.managedClass;
        // Without this check a record turned from a struct into a class could still be measured,
        // although its fields would then be held through a reference and no longer lie inline in
        // arrays and other records.
        ASSERT_TRUE(mono_class_is_valuetype(klass)) << row.managedClass;
        // Mono's value size leaves out the object header, so it compares directly with sizeof and
        // needs no correction like the one for offsets. The null argument declines the alignment.
        EXPECT_EQ(static_cast<size_t>(mono_class_value_size(klass, nullptr)), row.nativeSize)
            << row.managedClass;
    }
}
} // namespace
