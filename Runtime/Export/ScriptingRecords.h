#pragma once
// Native twins of the managed API's records that native code fills inside
// managed memory (physics hits and contacts, particles, cache entries, bone
// weights, insets). Each matches the managed declaration field for field;
// the record layout test checks both sides. Records that are engine types
// already (Vector3f, Rectf, ColorRGBAf, Touch, ScreenResolution, ...) need no
// twin. Reference types start with the managed object header.

#include "Runtime/Input/InputEvent.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoIncludes.h"

#include <cstdint>

class Object;

// QueltEngine.Object (a class): the base of every wrapper of an engine object.
// The binding writes both fields; managed code only reads them.
struct ScriptingObjectWrapper
{
    MonoObject header;
    int instanceID;  // m_NativeInstanceID
    Object* pointer; // m_NativePointer: the object while bound, else null
};

// QueltEngine.Event (a class): the engine's event record after the header.
struct ScriptingEvent
{
    MonoObject header;
    InputEvent record;
};

// QueltEngine.NativeHandleBase (a class): a handle of a native record.
struct ScriptingNativeHandle
{
    MonoObject header;
    void* pointer; // m_Ptr: the record, or null
};

// QueltEngine.AnimationCurve (a class): the native curve it holds, or null.
struct ScriptingAnimationCurve
{
    MonoObject header;
    void* curve; // m_Ptr: an AnimationCurve
};

// QueltEngine.AnimationEvent (a class): the native event, and whether the
// managed object owns it (not 0) or only borrows a clip's event.
struct ScriptingAnimationEvent
{
    MonoObject header;
    void* event; // m_Ptr: an AnimationEvent
    std::int32_t source;
};

// QueltEngine.RaycastHit: where a ray met a collider.
struct ScriptingRaycastHit
{
    Vector3f point;
    Vector3f normal;
    int faceID = 0;
    float distance = 0.0f;
    Vector2f barycentric;
    MonoObject* collider = nullptr; // the managed Collider
};

// QueltEngine.ContactPoint: one contact, from the receiver's side.
struct ScriptingContactPoint
{
    Vector3f point;
    Vector3f normal;
    MonoObject* thisCollider = nullptr;
    MonoObject* otherCollider = nullptr;
};

// QueltEngine.Collision (a class).
struct ScriptingCollision
{
    MonoObject header;
    Vector3f relativeVelocity;
    MonoObject* rigidbody; // the other side's Rigidbody, or null
    MonoObject* collider;  // the other side's Collider
    MonoArray* contacts;   // ContactPoint[]
};

// QueltEngine.ControllerColliderHit (a class).
struct ScriptingControllerColliderHit
{
    MonoObject header;
    MonoObject* controller; // the managed CharacterController
    MonoObject* collider;   // the managed Collider hit
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
    std::int16_t push; // 0 when made
};

// QueltEngine.Particle: fifteen words, the colour as four floats.
struct ScriptingParticle
{
    Vector3f position;
    Vector3f velocity;
    float size = 0.0f;
    float rotation = 0.0f;
    float angularVelocity = 0.0f;
    float energy = 0.0f;
    float startEnergy = 0.0f;
    ColorRGBAf color;
};

// QueltEngine.LayerMask: one bit per layer.
struct ScriptingLayerMask
{
    std::uint32_t mask = 0;
};

// QueltEngine.CacheIndex: one entry of the download cache's index.
struct ScriptingCacheIndex
{
    MonoString* name = nullptr;
    int bytesUsed = 0;
    int expires = 0;
};

// QueltEngine.ReferenceData: an engine object as scripts hold it.
struct ScriptingReferenceData
{
    int instanceID = 0;
    void* cachedPtr = nullptr;
};

// QueltEngine.BoneWeight: four weights, then the four bone indices.
struct ScriptingBoneWeight
{
    float weight[4] = {};
    int boneIndex[4] = {};
};

// QueltEngine.RectInsets (a class): the four insets and the owning style.
struct ScriptingRectInsets
{
    MonoObject header;
    int left;
    int right;
    int top;
    int bottom;
    MonoObject* sourceStyle; // null for a free-standing record
};

class GUIStyle;

// QueltEngine.GUIStyleState (a class): a background and a text colour.
struct ScriptingGUIStyleState
{
    MonoObject header;
    MonoObject* background; // Texture2D wrapper, or null
    ColorRGBAf textColor;
    MonoObject* sourceStyle; // the GUIStyle holding it, or null
};

// QueltEngine.GUIStyle (a class): the managed values Internal_ApplyToCache
// copies into the native record it points to.
struct ScriptingGUIStyle
{
    MonoObject header;
    GUIStyle* record; // m_Ptr: made by Init, freed by Cleanup
    MonoString* name;
    MonoObject* states[8]; // normal, hover, active, focused, then the four on states
    MonoObject* border;    // RectInsets
    MonoObject* padding;
    MonoObject* margin;
    MonoObject* overflow;
    MonoObject* font; // Font wrapper, or null
    int imagePosition;
    int alignment;
    MonoBoolean wordWrap;
    int clipping;
    Vector2f contentOffset;
    Vector2f clipOffset;
    float fixedWidth;
    float fixedHeight;
    int fontSize;
    int fontStyle;
    MonoBoolean stretchWidth;
    MonoBoolean stretchHeight;
};

// QueltEngine.GUIDrawRecord: what GUIStyle.Internal_Draw takes.
struct ScriptingGUIDrawRecord
{
    MonoString* text;
    MonoObject* image; // Texture wrapper, or null
    GUIStyle* style;
    Rectf position;
};

// QueltEngine.GUISelectionDrawRecord: what GUIStyle.Internal_DrawWithTextSelection
// takes.
struct ScriptingGUISelectionDrawRecord
{
    GUIStyle* style;
    MonoString* text;
    MonoObject* image;
    Rectf position;
    int firstPos;
    int lastPos;
    ColorRGBAf cursorColor;
    ColorRGBAf selectionColor;
};

// QueltEngine.TextureDrawArguments: one textured GUI quad.
struct ScriptingTextureDrawArguments
{
    Rectf screenRect;
    MonoObject* texture; // Texture, or null
    Rectf sourceRect;    // in texture coordinates 0..1
    int leftBorder;
    int rightBorder;
    int topBorder;
    int bottomBorder;
    ColorRGBA32 color;
    MonoObject* material; // Material, or null for the shared GUI texture material
};
