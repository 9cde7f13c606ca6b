/*
 * Moves the serializable fields of a managed object through four kinds of transfer: building a
 * type tree, writing, reading and remapping object references. The runtime's metadata is examined
 * once per class, and the outcome is cached as a ClassLayout that lists the fields to walk and how
 * to treat them. FieldWalker then follows the layouts from the base class down, recursing into
 * nested objects and collections. Data carries no marks for skipped fields, so the writing and
 * reading walks have to take the same steps in the same order. The cached layouts hold runtime
 * pointers and must be cleared when the script assemblies load again.
 */
#include "Runtime/Mono/MonoFieldTransfer.h"

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Export/ScriptingRecords.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoObjectBinding.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Field attribute bits of the runtime's metadata.
constexpr std::uint32_t kFieldAccessMask = 0x7;
// The access values are numbers within the three bits of kFieldAccessMask, not flags of their own,
// so they are compared after masking. Protected internal (5), for instance, contains the bit of
// private (1).
constexpr std::uint32_t kFieldPrivate = 1;
constexpr std::uint32_t kFieldInternal = 3;
constexpr std::uint32_t kFieldProtected = 4;
constexpr std::uint32_t kFieldProtectedInternal = 5;
// From here on the values are independent bits, which can be tested together with one mask.
constexpr std::uint32_t kFieldStatic = 0x10;
constexpr std::uint32_t kFieldInitOnly = 0x20;
constexpr std::uint32_t kFieldNotSerialized = 0x80;
// Type attribute bit of a [Serializable] class.
constexpr std::uint32_t kTypeSerializable = 0x2000;

constexpr TransferMetaFlags kScriptFieldFlags = kTransferSettingMark;                        // 0x800
// Used for bool and byte fields and for arrays and lists of bool. Byte enums and byte arrays keep
// the plain field flags.
constexpr TransferMetaFlags kScriptToggleFlags = kTransferSettingMark | kTransferToggleMark; // 0x900

// Decides the whole treatment of a field: its type name, its flags, its path through the walker
// and whether a collection can hold it. A new kind has to be added to the switches below that
// concern it, otherwise it falls into their defaults and is skipped or gets an empty name.
enum class FieldKind : std::uint8_t
{
    kSkip,
    kInt, // int and enums over int
    kFloat,
    kDouble,
    kBool,
    kByte,     // byte
    kByteEnum, // enums over byte
    kString,
    kVector2,
    kVector3,
    kVector4,
    kRect,
    kQuaternion,
    kMatrix,
    kColor,
    kLayerMask,
    kReference, // a class with an engine class ID
    kAnimationCurve,
    kClass, // any other class: nested when it qualifies
    kArray,
    kList,
    kUnsupportedEnum,
};

struct TypeKind
{
    FieldKind kind = FieldKind::kSkip;
    // Null for the primitive types and strings. For an array it is the element's class, while for
    // a list it is the list class itself, whose element is found later through its item array.
    MonoClass* klass = nullptr;
};

bool IsCorlibClass(MonoClass* klass)
{
    return mono_class_get_image(klass) == mono_get_corlib();
}

bool IsListClass(MonoClass* klass)
{
    // The open name with its arity is the same for every instance of the generic class, so
    // List<int> and List<string> both match. The core library test keeps out a script class that
    // has the same name.
    return IsCorlibClass(klass) && std::strcmp(mono_class_get_name(klass), "List`1") == 0 &&
           std::strcmp(mono_class_get_namespace(klass), "System.Collections.Generic") == 0;
}

// Maps a metadata type to a kind without looking at access or attributes. Types that have no case,
// such as long or a generic instance other than a list, come back as kSkip, as does a struct that
// is not one of the listed engine structs.
TypeKind ClassifyType(MonoType* type, const CommonMonoClasses& common)
{
    switch (mono_type_get_type(type))
    {
    case MONO_TYPE_I4:
        return {FieldKind::kInt};
    case MONO_TYPE_R4:
        return {FieldKind::kFloat};
    case MONO_TYPE_R8:
        return {FieldKind::kDouble};
    case MONO_TYPE_BOOLEAN:
        return {FieldKind::kBool};
    case MONO_TYPE_U1:
        return {FieldKind::kByte};
    case MONO_TYPE_STRING:
        return {FieldKind::kString};
    case MONO_TYPE_VALUETYPE:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass == nullptr)
            return {};
        // Enums are value types too, so they are sorted out before the comparison with the engine
        // structs. An enum over short has neither accepted base type and becomes kUnsupportedEnum.
        if (mono_class_is_enum(klass))
        {
            MonoType* base = mono_class_enum_basetype(klass);
            const int code = base ? mono_type_get_type(base) : 0;
            if (code == MONO_TYPE_I4)
                return {FieldKind::kInt, klass};
            if (code == MONO_TYPE_U1)
                return {FieldKind::kByteEnum, klass};
            return {FieldKind::kUnsupportedEnum, klass};
        }
        const std::pair<MonoClass*, FieldKind> valueTypes[] = {
            {common.vector3, FieldKind::kVector3},       {common.vector2, FieldKind::kVector2},
            {common.vector4, FieldKind::kVector4},       {common.rect, FieldKind::kRect},
            {common.quaternion, FieldKind::kQuaternion}, {common.matrix4x4, FieldKind::kMatrix},
            {common.color, FieldKind::kColor},           {common.layerMask, FieldKind::kLayerMask},
        };
        for (const auto& [valueClass, kind] : valueTypes)
            if (valueClass != nullptr && klass == valueClass)
                return {kind, klass};
        return {};
    }
    case MONO_TYPE_CLASS:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass == nullptr)
            return {};
        // The engine class test comes first: a class with an ID is stored as a reference to an
        // object, whereas the classes that remain are stored by their contents.
        if (GetClassIDOfMonoClass(klass) != -1)
            return {FieldKind::kReference, klass};
        if (common.animationCurve != nullptr && klass == common.animationCurve)
            return {FieldKind::kAnimationCurve, klass};
        return {FieldKind::kClass, klass};
    }
    case MONO_TYPE_GENERICINST:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        if (klass != nullptr && IsListClass(klass))
            return {FieldKind::kList, klass};
        return {};
    }
    case MONO_TYPE_SZARRAY:
    {
        MonoClass* klass = mono_class_from_mono_type(type);
        // When the array class cannot be resolved the element class stays null, and
        // DescribeElements then turns the field down.
        return {FieldKind::kArray, klass ? mono_class_get_element_class(klass) : nullptr};
    }
    default:
        return {};
    }
}

// The element kinds arrays and lists can hold; everything else (double,
// nested arrays and lists, other enums) is skipped.
bool IsArrayElementKind(FieldKind kind)
{
    // An AnimationCurve is accepted as a single field but not as an element, so an array of curves
    // is left out.
    switch (kind)
    {
    case FieldKind::kInt:
    case FieldKind::kFloat:
    case FieldKind::kByte:
    case FieldKind::kString:
    case FieldKind::kVector2:
    case FieldKind::kVector3:
    case FieldKind::kVector4:
    case FieldKind::kRect:
    case FieldKind::kQuaternion:
    case FieldKind::kMatrix:
    case FieldKind::kColor:
    case FieldKind::kLayerMask:
    case FieldKind::kBool:
    case FieldKind::kByteEnum:
    case FieldKind::kReference:
    case FieldKind::kClass:
        return true;
    default:
        return false;
    }
}

// Type-tree type names of the plain kinds.
const char* KindTypeName(FieldKind kind)
{
    // Kinds that take their name from a class, and the collections, get an empty string here.
    // DescribeField and DescribeElements build those names themselves.
    switch (kind)
    {
    case FieldKind::kInt:
        return "int";
    case FieldKind::kFloat:
        return "float";
    case FieldKind::kDouble:
        return "double";
    case FieldKind::kBool:
    case FieldKind::kByte:
    case FieldKind::kByteEnum:
        return "UInt8";
    case FieldKind::kString:
        return "string";
    case FieldKind::kVector2:
        return "Vector2f";
    case FieldKind::kVector3:
        return "Vector3f";
    case FieldKind::kVector4:
        return "Vector4f";
    case FieldKind::kRect:
        return "Rectf";
    case FieldKind::kQuaternion:
        return "Quaternionf";
    case FieldKind::kMatrix:
        return "Matrix4x4f";
    case FieldKind::kColor:
        return "ColorRGBA";
    case FieldKind::kLayerMask:
        return "BitField";
    default:
        return "";
    }
}

// The fewest stream bytes one element takes, for checking counts read from
// data; never below 1.
int MinimumElementSize(FieldKind kind)
{
    // A nested object gets the default of 1 although a class without stored fields takes no bytes
    // at all. The result is used per element, so a count of 10 matrices stands for at least 640
    // bytes.
    switch (kind)
    {
    case FieldKind::kInt:
    case FieldKind::kFloat:
    case FieldKind::kString:
    case FieldKind::kLayerMask:
        return 4;
    case FieldKind::kVector2:
    case FieldKind::kReference:
        return 8;
    case FieldKind::kVector3:
        return 12;
    case FieldKind::kVector4:
    case FieldKind::kRect:
    case FieldKind::kQuaternion:
    case FieldKind::kColor:
        return 16;
    case FieldKind::kMatrix:
        return 64;
    default:
        return 1;
    }
}

// An empty value that carries a type into a generic lambda, which recovers it as
// decltype(tag)::Type. No engine object has to be constructed for the dispatch.
template <class T> struct TypeTag
{
    using Type = T;
};

// Calls visit(TypeTag<T>()) with the engine type a kind moves through memory
// as; false for the kinds that are not plain values (bool among them: its
// byte is checked on the way in and out).
template <class Visit> bool VisitValueKind(FieldKind kind, Visit&& visit)
{
    // The visitor runs at most once, before the function returns. The chosen type is laid directly
    // over managed memory, so its size and member order must match the managed struct.
    switch (kind)
    {
    case FieldKind::kInt:
        visit(TypeTag<std::int32_t>());
        return true;
    case FieldKind::kFloat:
        visit(TypeTag<float>());
        return true;
    case FieldKind::kDouble:
        visit(TypeTag<double>());
        return true;
    case FieldKind::kByte:
    case FieldKind::kByteEnum:
        visit(TypeTag<std::uint8_t>());
        return true;
    case FieldKind::kVector2:
        visit(TypeTag<Vector2f>());
        return true;
    case FieldKind::kVector3:
        visit(TypeTag<Vector3f>());
        return true;
    case FieldKind::kVector4:
        visit(TypeTag<Vector4f>());
        return true;
    case FieldKind::kRect:
        visit(TypeTag<Rectf>());
        return true;
    case FieldKind::kQuaternion:
        visit(TypeTag<Quaternionf>());
        return true;
    case FieldKind::kMatrix:
        visit(TypeTag<Matrix4x4f>());
        return true;
    case FieldKind::kColor:
        visit(TypeTag<ColorRGBAf>());
        return true;
    case FieldKind::kLayerMask:
        visit(TypeTag<BitField>());
        return true;
    default:
        return false;
    }
}

// These kinds take one byte in the stream. The walker aligns after such a field, or once after a
// whole collection of them, and the different walks must agree on this.
bool IsByteKind(FieldKind kind)
{
    return kind == FieldKind::kBool || kind == FieldKind::kByte || kind == FieldKind::kByteEnum;
}

// Bytes of one array element in managed memory.
int ElementSize(FieldKind kind)
{
    // The starting value of 1 serves bool, which VisitValueKind refuses. Strings, references and
    // nested objects would give 1 as well, so they must not be measured here.
    int size = 1;
    VisitValueKind(kind,
                   [&size](auto tag) { size = static_cast<int>(sizeof(typename decltype(tag)::Type)); });
    return size;
}

bool HasCustomAttribute(MonoCustomAttrInfo* attributes, MonoClass* attributeClass)
{
    // A null attribute list means that nothing is attached, and a null attribute class that the
    // class library has none to look for. Both count as absent.
    return attributes != nullptr && attributeClass != nullptr &&
           mono_custom_attrs_has_attr(attributes, attributeClass);
}

bool ClassHasAttribute(MonoClass* klass, MonoClass* attributeClass)
{
    // The runtime allocates this description for the caller, so it is freed after the test, and
    // the answer has to be taken before that.
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_class(klass);
    const bool has = HasCustomAttribute(attributes, attributeClass);
    if (attributes != nullptr)
        mono_custom_attrs_free(attributes);
    return has;
}

bool FieldHasAttribute(MonoClass* klass, MonoClassField* field, MonoClass* attributeClass)
{
    MonoCustomAttrInfo* attributes = mono_custom_attrs_from_field(klass, field);
    const bool has = HasCustomAttribute(attributes, attributeClass);
    if (attributes != nullptr)
        mono_custom_attrs_free(attributes);
    return has;
}

// A serializable class outside the core library, from an assembly the
// scripting manager loaded.
bool QualifiesAsNestedClass(MonoClass* klass)
{
    // Core library classes are refused even when they are marked serializable, so their private
    // runtime state does not end up in script data.
    if (klass == nullptr || (mono_class_get_flags(klass) & kTypeSerializable) == 0 || IsCorlibClass(klass))
        return false;
    MonoManager* manager = GetMonoManagerPtr();
    return manager != nullptr && manager->GetAssemblyIndexFromImage(mono_class_get_image(klass)) != -1;
}

// What a field of a class level does in every walk, worked out once per class.
struct FieldLayout
{
    // The runtime's handle of the field. Object references are read and written through it,
    // whereas plain values go through the offset.
    MonoClassField* field = nullptr;
    // Points into the runtime's metadata and is valid as long as the assembly that declares the
    // field stays loaded.
    const char* name = "";
    // Counted from the start of the managed object, header included, so it can be added to the
    // object pointer as it is.
    int offset = 0;
    FieldKind kind = FieldKind::kSkip;
    // Arrays and lists: the element's kind and class; references and nested
    // objects: the field's class.
    FieldKind elementKind = FieldKind::kSkip;
    // For collections this is the class used to create new arrays and elements, and the class a
    // reference must fit before it is stored.
    MonoClass* klass = nullptr;
    // Lists: the list class and its item array and count fields.
    MonoClass* listClass = nullptr;
    MonoClassField* listItems = nullptr;
    MonoClassField* listSize = nullptr;
    // Nested objects and arrays of them: the class is serializable and loaded.
    bool qualifies = false;
    TransferMetaFlags flags = kScriptFieldFlags;
    // "PPtr<$Class>", the nested class's name, or "vector" and the element's type name.
    std::string typeName;
    // Names the element node of a type tree. Elements that are nested objects get the fixed name
    // "Generic Mono", while the class's name goes to the collection's own node.
    std::string elementTypeName;
};

// One level of an inheritance chain, holding just the fields that this class declares. A walk over
// an object visits the levels linked through parent, base first.
struct ClassLayout
{
    MonoClass* klass = nullptr;
    // Not owned. The level it points to is in the same cache, and the two are dropped together.
    const ClassLayout* parent = nullptr; // the base class's level, null at MonoBehaviour/ScriptableObject
    // Opens the hidden fields of this level alone. The base level is described with its own value.
    bool serializePrivate = false;
    MonoMethod* apply = nullptr; // GUIStyle.Apply, called after a read or remap
    std::vector<FieldLayout> fields;
};

struct LayoutCache
{
    Mutex mutex;
    // The layouts sit behind unique_ptr so that their addresses stay the same when the map grows.
    // Walkers and parent links hold such addresses after the lock has been released.
    std::unordered_map<MonoClass*, std::unique_ptr<ClassLayout>> layouts;
};

LayoutCache& Layouts()
{
    // Allocated once and not deleted, so the cache can still be used while other static objects
    // are being destroyed at exit.
    static LayoutCache* s_Cache = new LayoutCache;
    return *s_Cache;
}

std::string ReferenceTypeName(MonoClass* klass)
{
    // A field of class Transform, for example, gives "PPtr<$Transform>".
    return std::string("PPtr<$") + mono_class_get_name(klass) + ">";
}

// The type-tree names and the element of an array or list field; false when
// its elements have no form.
bool DescribeElements(FieldLayout& layout, MonoClass* elementClass, const CommonMonoClasses& common)
{
    if (elementClass == nullptr)
        return false;
    const TypeKind element = ClassifyType(mono_class_get_type(elementClass), common);
    if (!IsArrayElementKind(element.kind))
        return false;
    layout.elementKind = element.kind;
    layout.klass = elementClass;
    layout.typeName = "vector";
    if (element.kind == FieldKind::kBool)
        layout.flags = kScriptToggleFlags;
    if (element.kind == FieldKind::kReference)
        layout.elementTypeName = ReferenceTypeName(elementClass);
    else if (element.kind == FieldKind::kClass)
    {
        // A class that does not qualify still gets an entry. The walk tests the depth limit before
        // this flag, so such a field also ends its level at the limit, and dropping it here would
        // change which later fields are walked.
        layout.qualifies = QualifiesAsNestedClass(elementClass);
        layout.typeName = mono_class_get_name(elementClass);
        layout.elementTypeName = "Generic Mono";
    }
    else
        layout.elementTypeName = KindTypeName(element.kind);
    return true;
}

// The list class's item array and count, looked up by name; reported once
// per list class when the class library lacks them.
bool DescribeList(FieldLayout& layout, MonoClass* listClass, const CommonMonoClasses& common)
{
    layout.listClass = listClass;
    // The list is handled through its private storage, with no managed calls. The types are
    // checked along with the names because the walker reads the count straight into a 32-bit
    // integer and treats the items as an array.
    layout.listItems = mono_class_get_field_from_name(listClass, "_items");
    layout.listSize = mono_class_get_field_from_name(listClass, "_size");
    if (layout.listItems == nullptr || layout.listSize == nullptr ||
        mono_type_get_type(mono_field_get_type(layout.listItems)) != MONO_TYPE_SZARRAY ||
        mono_type_get_type(mono_field_get_type(layout.listSize)) != MONO_TYPE_I4)
    {
        ErrorString(Format("The class library's %s has no item array \"_items\" and count \"_size\": list "
                           "field %s is not stored",
                           GetMonoClassFullName(listClass).c_str(), layout.name));
        return false;
    }
    // For List<int> the item field has the type int[], and the element class of that is int, so a
    // list is described with the same element rules as an array.
    MonoClass* itemsClass = mono_class_from_mono_type(mono_field_get_type(layout.listItems));
    return DescribeElements(layout, itemsClass ? mono_class_get_element_class(itemsClass) : nullptr, common);
}

// Whether a field of the class level is walked at all, and how.
bool DescribeField(FieldLayout& layout, MonoClass* klass, bool serializePrivate,
                   const CommonMonoClasses& common)
{
    const std::uint32_t flags = mono_field_get_flags(layout.field);
    // Tested before the attributes, so a SerializeField attribute cannot bring back a static,
    // readonly or NonSerialized field.
    if (flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized))
        return false;
    const std::uint32_t access = flags & kFieldAccessMask;
    const bool hidden = access == kFieldPrivate || access == kFieldInternal || access == kFieldProtected ||
                        access == kFieldProtectedInternal;
    // The attribute lookup is the costliest test and comes last. A private int without the
    // attribute is dropped here, and the same field with it, or in a class that opens its private
    // fields, goes on.
    if (hidden && !serializePrivate && !FieldHasAttribute(klass, layout.field, common.serializeField))
        return false;

    const TypeKind type = ClassifyType(mono_field_get_type(layout.field), common);
    layout.kind = type.kind;
    switch (type.kind)
    {
    case FieldKind::kSkip:
        return false;
    case FieldKind::kAnimationCurve:
        layout.klass = type.klass;
        layout.typeName = "AnimationCurve";
        return true;
    // Keeps an entry although nothing of it is transferred: WalkField logs the field's name and
    // moves no bytes.
    case FieldKind::kUnsupportedEnum:
        return true; // reported by every walk that meets it
    case FieldKind::kBool:
    // Plain bytes share the toggle flags with bool. Byte enums take the default branch and keep
    // the script field flags, which is why they are a kind of their own.
    case FieldKind::kByte:
        layout.flags = kScriptToggleFlags;
        layout.typeName = KindTypeName(type.kind);
        return true;
    case FieldKind::kReference:
        layout.klass = type.klass;
        layout.typeName = ReferenceTypeName(type.klass);
        return true;
    case FieldKind::kClass:
        // Since missing children are created during a walk, a node class with a field of its own
        // type would be filled with new nodes down to the depth limit. Longer cycles, such as A
        // holding B holding A, are not caught here and end at that limit.
        if (type.klass == klass)
            return false; // a field of the walked class itself
        layout.klass = type.klass;
        layout.qualifies = QualifiesAsNestedClass(type.klass);
        layout.typeName = mono_class_get_name(type.klass);
        return true;
    case FieldKind::kArray:
        return DescribeElements(layout, type.klass, common);
    case FieldKind::kList:
        return DescribeList(layout, type.klass, common);
    default:
        layout.typeName = KindTypeName(type.kind);
        return true;
    }
}

// Declared early because building a level asks for its base level, which may have to be built in
// turn.
const ClassLayout* FindClassLayout(MonoClass* klass, const CommonMonoClasses& common);

std::unique_ptr<ClassLayout> BuildClassLayout(MonoClass* klass, const CommonMonoClasses& common)
{
    auto layout = std::make_unique<ClassLayout>();
    layout->klass = klass;
    MonoClass* parent = mono_class_get_parent(klass);
    // The chain ends below the engine's two script base classes and at the core library, so
    // neither their fields nor those of System.Object enter a script's data.
    if (parent != nullptr && parent != common.monoBehaviour && parent != common.scriptableObject &&
        !IsCorlibClass(parent))
        layout->parent = FindClassLayout(parent, common);
    layout->serializePrivate = ClassHasAttribute(klass, common.serializePrivateVariables);
    // Compared for the exact class. A class derived from GUIStyle still gets the call, because the
    // GUIStyle level is walked as its parent.
    if (common.guiStyle != nullptr && klass == common.guiStyle)
        layout->apply = mono_class_get_method_from_name(klass, "Apply", 0);

    void* iterator = nullptr;
    // The runtime hands out the fields this class itself declares, with the iterator starting at
    // null. Inherited fields are missing here and come from the parent layout. The order of this
    // loop becomes the order in the stream.
    while (MonoClassField* field = mono_class_get_fields(klass, &iterator))
    {
        FieldLayout entry;
        entry.field = field;
        entry.name = mono_field_get_name(field);
        entry.offset = static_cast<int>(mono_field_get_offset(field));
        if (DescribeField(entry, klass, layout->serializePrivate, common))
            layout->fields.push_back(std::move(entry));
    }
    return layout;
}

// The layout of a class level, built on first use. Layouts live until the
// script assemblies load again.
const ClassLayout* FindClassLayout(MonoClass* klass, const CommonMonoClasses& common)
{
    LayoutCache& cache = Layouts();
    Mutex::AutoLock lock(cache.mutex);
    auto found = cache.layouts.find(klass);
    if (found != cache.layouts.end())
        return found->second.get();
    // Building looks base classes up first, under the same (recursive) lock.
    std::unique_ptr<ClassLayout> built = BuildClassLayout(klass, common);
    const ClassLayout* result = built.get();
    // Stored by key and not through the iterator found above, because building may have inserted
    // base levels in the meantime and so invalidated it.
    cache.layouts[klass] = std::move(built);
    return result;
}

// ---------------------------------------------------------------------------
// Managed memory

template <class T> T* FieldAddress(MonoObject* instance, const FieldLayout& field)
{
    // Gives direct access past the runtime, which is fit for plain values. Object references are
    // stored with the runtime's own setters, since the garbage collector has to learn of them.
    return reinterpret_cast<T*>(reinterpret_cast<char*>(instance) + field.offset);
}

MonoObject* GetObjectField(MonoObject* instance, MonoClassField* field)
{
    MonoObject* value = nullptr;
    mono_field_get_value(instance, field, &value);
    return value;
}

void SetObjectField(MonoObject* instance, MonoClassField* field, void* value)
{
    // For a field of a reference type the runtime expects the object itself as the value. A
    // number, such as the list count in StoreElements, is passed by its address instead.
    mono_field_set_value(instance, field, value);
}

// A new object of the class with its parameterless constructor run; a
// thrown exception is logged and the object kept. None of an abstract class.
MonoObject* NewManagedObject(MonoClass* klass)
{
    // Callers have to cope with null: the field then stays null, and its contents are walked
    // without an instance so that the stream position still comes out right.
    if ((mono_class_get_flags(klass) & kMonoTypeAttributeAbstract) != 0)
        return nullptr;
    MonoObject* object = InstantiateMonoObject(klass);
    if (object == nullptr)
        return nullptr;
    MonoObject* exception = nullptr;
    // The exception is collected here so that a failing constructor of one nested class does not
    // end the walk.
    InvokeDefaultConstructor(object, &exception);
    if (exception != nullptr)
        LogMonoException(exception);
    return object;
}

MonoArray* NewManagedArray(MonoClass* elementClass, int count)
{
    // Takes the class of the elements, not of the array. The elements start as zero or null.
    return mono_array_new(GetMonoRootDomain(), elementClass, static_cast<uintptr_t>(count));
}

template <class T> T* ElementAddress(MonoArray* array, int index)
{
    // The stride is sizeof(T), so T must be exactly as large as the managed element. Nothing
    // checks the index.
    return reinterpret_cast<T*>(mono_array_addr_with_size(array, static_cast<int>(sizeof(T)), index));
}

MonoObject* GetElement(MonoArray* array, int index)
{
    return *ElementAddress<MonoObject*>(array, index);
}

void SetElement(MonoArray* array, int index, void* value)
{
    // Uses the runtime's reference store in place of a plain assignment, for the garbage
    // collector's sake.
    mono_array_setref(array, index, value);
}

// The wrapper of the object with that ID when its managed class fits the
// field's class; null otherwise.
MonoObject* ReferenceToManaged(int instanceID, MonoClass* fieldClass)
{
    MonoObject* wrapper = InstanceIDToMonoObject(instanceID);
    // The data may name an object of another type, for instance after the field's type was changed
    // in the script. Storing such a wrapper would break the type rules managed code relies on, so
    // null is stored.
    if (wrapper != nullptr && mono_object_isinst(wrapper, fieldClass) == nullptr)
        return nullptr;
    return wrapper;
}

// An object reference of a script field as the walkers move it.
struct ManagedReference
{
    int instanceID = 0;
    // Tells a transfer that delivered an ID from one that merely looked at it. Without this mark,
    // a reference that a read did not deliver would be taken for ID 0 and would overwrite the
    // field.
    bool assigned = false;

    int GetInstanceID() const { return instanceID; }
    void SetInstanceID(int id)
    {
        instanceID = id;
        assigned = true;
    }
};
} // namespace

// A specialization has to stand in the namespace of its template, so the unnamed namespace is
// closed around it. The walker usually passes a full type name, and the one here serves calls that
// give none.
template <> struct SerializeTraits<ManagedReference> : SerializeTraitsReference<ManagedReference>
{
    static const char* GetTypeString() { return "PPtr<$>"; }
};

namespace
{
// The walk of one transfer kind. The steps are the same for all four; the
// per-type step differs by what the walker does with a value.
template <class TransferFunction> class FieldWalker
{
public:
    // These are compile-time constants so that if constexpr can discard the branches that use
    // functions a given transfer does not have, such as the node calls of the type tree.
    static constexpr bool kTypeTree = TransferFunction::IsBuildingTypeTree();
    static constexpr bool kWrite = TransferFunction::IsWriting();
    static constexpr bool kRead = TransferFunction::IsReading();
    static constexpr bool kRemap = TransferFunction::IsRemapping();

    FieldWalker(TransferFunction& transfer, const CommonMonoClasses& common)
        : m_Transfer(transfer), m_Common(common)
    {
    }

    void WalkClass(const ClassLayout& layout, MonoObject* instance, int depth)
    {
        // The depth counts nesting, not inheritance, so the base level is walked with the same
        // value. If the limit ends the base level early, the fields of the derived level are still
        // walked.
        if (layout.parent != nullptr)
            WalkClass(*layout.parent, instance, depth);
        for (const FieldLayout& field : layout.fields)
        {
            if (Failed() || !WalkField(field, instance, depth))
                return;
        }
        if constexpr (kRead || kRemap)
        {
            // The style's managed Apply method runs once its fields have their new values. It is
            // left out after a failed read, and also when the loop above returned early.
            if (layout.apply != nullptr && instance != nullptr && !Failed())
                InvokeMonoMethodLogged(layout.apply, instance, nullptr, 0);
        }
    }

private:
    bool Failed()
    {
        // Reading is the one direction in which the walk checks for errors. The other walks get a
        // constant false.
        if constexpr (kRead)
            return m_Transfer.HasError();
        else
            return false;
    }

    // False when the depth limit ends the level.
    bool WalkField(const FieldLayout& field, MonoObject* instance, int depth)
    {
        // Kinds with an engine type are finished here, and the switch below handles the rest. A
        // remap takes this path too, where Value does nothing for it.
        const bool value = VisitValueKind(field.kind, [&](auto tag)
                                          { Value<typename decltype(tag)::Type>(field, instance); });
        if (value)
        {
            if (IsByteKind(field.kind))
                m_Transfer.Align();
            return true;
        }
        switch (field.kind)
        {
        case FieldKind::kBool:
            Bool(field, instance);
            m_Transfer.Align();
            break;
        case FieldKind::kString:
            String(field, instance);
            break;
        case FieldKind::kReference:
            Reference(field, instance);
            break;
        case FieldKind::kAnimationCurve:
            Curve(field, instance);
            break;
        case FieldKind::kClass:
            return Nested(field, instance, depth);
        case FieldKind::kArray:
        case FieldKind::kList:
            return Array(field, instance, depth);
        case FieldKind::kUnsupportedEnum:
            ErrorString(Format("Unsupported enum type: %s", field.name));
            break;
        default:
            break;
        }
        return true;
    }

    // Numbers and value types move straight through the managed memory.
    template <class T> void Value(const FieldLayout& field, MonoObject* instance)
    {
        if constexpr (!kRemap)
        {
            // Stands in when there is no object. The type tree can then still describe the field,
            // and a read still consumes its bytes, which keeps the fields behind it in place.
            T local{};
            T& value = instance != nullptr ? *FieldAddress<T>(instance, field) : local;
            m_Transfer.TransferWithTypeString(value, field.name, field.typeName.c_str(), field.flags);
        }
    }

    void Bool(const FieldLayout& field, MonoObject* instance)
    {
        if constexpr (!kRemap)
        {
            std::uint8_t* memory =
                instance != nullptr ? FieldAddress<std::uint8_t>(instance, field) : nullptr;
            if constexpr (kTypeTree)
            {
                // The tree keeps the field's own address, which the animation
                // binding writes a byte through; nothing is read here.
                if (memory != nullptr)
                {
                    m_Transfer.TransferWithTypeString(*reinterpret_cast<bool*>(memory), field.name,
                                                      field.typeName.c_str(), field.flags);
                    return;
                }
            }
            // Any byte other than 0 counts as true; a copy keeps such a byte
            // from being read as a C++ bool.
            bool value = memory != nullptr && *memory != 0;
            m_Transfer.TransferWithTypeString(value, field.name, field.typeName.c_str(), field.flags);
            // The byte is rewritten as 0 or 1, so a read leaves a proper managed bool behind.
            if (kRead && memory != nullptr)
                *memory = value ? 1 : 0;
        }
    }

    void String(const FieldLayout& field, MonoObject* instance)
    {
        if constexpr (!kRemap)
        {
            std::string text;
            if (kWrite && instance != nullptr)
                text = MonoStringToStd(reinterpret_cast<MonoString*>(GetObjectField(instance, field.field)));
            m_Transfer.Transfer(text, field.name, field.flags);
            // Managed strings cannot be changed in place, so the field gets a new one. After a
            // read error it keeps its former string.
            if (kRead && instance != nullptr && !Failed())
                SetObjectField(instance, field.field, CreateMonoStringFromStd(text));
        }
    }

    void Reference(const FieldLayout& field, MonoObject* instance)
    {
        ManagedReference reference;
        MonoObject* current = nullptr;
        // Just the walks that need the current target look it up. A read and a type tree start
        // from ID 0.
        if ((kWrite || kRemap) && instance != nullptr)
        {
            current = GetObjectField(instance, field.field);
            reference.instanceID = GetInstanceIDOfMonoWrapper(current);
        }
        const int before = reference.instanceID;
        m_Transfer.TransferWithTypeString(reference, field.name, field.typeName.c_str(), field.flags);
        if (instance == nullptr || !reference.assigned || kTypeTree || kWrite || Failed())
            return;
        // An unchanged ID leaves the field alone. With 12 mapped to 40 the field receives the
        // wrapper of object 40, and with 12 mapped to 12 nothing is stored.
        if (kRemap && reference.instanceID == before)
            return;
        SetObjectField(instance, field.field, ReferenceToManaged(reference.instanceID, field.klass));
    }

    // The native curve of the managed AnimationCurve in the field: a missing
    // managed curve is made (constructor run) and stored, a missing native
    // one is made empty, so what is read has a place to go.
    void Curve(const FieldLayout& field, MonoObject* instance)
    {
        if constexpr (!kRemap)
        {
            AnimationCurve local;
            AnimationCurve* curve = &local;
            if (instance != nullptr)
            {
                MonoObject* managed = GetObjectField(instance, field.field);
                // This happens in writes and type-tree walks too, so even a walk that only saves
                // can change the managed object.
                if (managed == nullptr && (managed = NewManagedObject(field.klass)) != nullptr)
                    SetObjectField(instance, field.field, managed);
                if (managed != nullptr)
                {
                    auto* record = reinterpret_cast<ScriptingAnimationCurve*>(managed);
                    // The managed record keeps the pointer to the new curve, which therefore
                    // outlives the walk, unlike the local one used when there is no object.
                    if (record->curve == nullptr)
                        record->curve = new AnimationCurve();
                    curve = static_cast<AnimationCurve*>(record->curve);
                }
            }
            m_Transfer.TransferWithTypeString(*curve, field.name, field.typeName.c_str(), field.flags);
        }
    }

    bool Nested(const FieldLayout& field, MonoObject* instance, int depth)
    {
        // False ends the enclosing level, so the fields declared after this one in the same class
        // are not walked either. The test is the same for all transfers, which keeps their streams
        // alike.
        if (depth >= kMonoFieldMaxDepth)
            return false;
        if (!field.qualifies)
            return true;
        MonoObject* child = nullptr;
        if (instance != nullptr)
        {
            child = GetObjectField(instance, field.field);
            // A null nested object is replaced before it is walked, also when writing. What gets
            // saved for it are the values its constructor set, and null itself has no form in the
            // data.
            if (child == nullptr && (child = NewManagedObject(field.klass)) != nullptr)
                SetObjectField(instance, field.field, child);
        }
        const ClassLayout* layout = FindClassLayout(field.klass, m_Common);
        // The nested object shows up as a node in the type tree alone. In binary data its fields
        // follow inline, with no header.
        if constexpr (kTypeTree)
        {
            m_Transfer.BeginTransfer(field.name, field.typeName.c_str(), nullptr, field.flags);
            WalkClass(*layout, child, depth + 1);
            m_Transfer.EndTransfer();
        }
        else if constexpr (kRemap)
        {
            // Makes the field's flags apply to the references found inside the nested object,
            // which have just their own flags otherwise.
            m_Transfer.PushMetaFlag(field.flags);
            WalkClass(*layout, child, depth + 1);
            m_Transfer.PopMetaFlag();
        }
        else
            WalkClass(*layout, child, depth + 1);
        return true;
    }

    // The elements of an array field or a list field, wherever they live.
    struct Elements
    {
        MonoObject* list = nullptr; // a list created by the walk is stored after it
        bool listIsNew = false;
        MonoArray* array = nullptr;
        // The number of elements in use. For a list the array may be longer, since it has spare
        // capacity.
        int count = 0;
    };

    Elements GetElements(const FieldLayout& field, MonoObject* instance)
    {
        Elements elements;
        if (instance == nullptr)
            return elements;
        if (field.kind == FieldKind::kArray)
        {
            elements.array = reinterpret_cast<MonoArray*>(GetObjectField(instance, field.field));
            elements.count = GetMonoArrayLengthOrZero(elements.array);
            return elements;
        }
        elements.list = GetObjectField(instance, field.field);
        if (elements.list == nullptr)
        {
            elements.list = NewManagedObject(field.listClass);
            // Remembered so that Array can put the list into the field after the walk. A null list
            // field thus becomes an empty list even when the object is only written.
            elements.listIsNew = elements.list != nullptr;
        }
        if (elements.list != nullptr)
        {
            elements.array = reinterpret_cast<MonoArray*>(GetObjectField(elements.list, field.listItems));
            std::int32_t size = 0;
            mono_field_get_value(elements.list, field.listSize, &size);
            const int length = GetMonoArrayLengthOrZero(elements.array);
            // The count is held within the array, so a damaged list cannot lead the walk past its
            // end. With 4 slots, a size of 3 gives 3, a size of 9 gives 4 and a size of -1 gives
            // 0.
            elements.count = size < 0 ? 0 : (size > length ? length : size);
        }
        return elements;
    }

    // Stores a new element array: in the field, or as the list's items with
    // its count.
    void StoreElements(const FieldLayout& field, MonoObject* instance, Elements& elements, MonoArray* array,
                       int count)
    {
        elements.array = array;
        elements.count = count;
        if (field.kind == FieldKind::kArray)
        {
            SetObjectField(instance, field.field, array);
            return;
        }
        // The list could not be created, so the elements that were read have nowhere to go.
        if (elements.list == nullptr)
            return;
        // The item array goes in before the count, so the count does not exceed the array that is
        // in place when the list grows.
        SetObjectField(elements.list, field.listItems, array);
        std::int32_t size = count;
        mono_field_set_value(elements.list, field.listSize, &size);
    }

    bool Array(const FieldLayout& field, MonoObject* instance, int depth)
    {
        if (field.elementKind == FieldKind::kClass)
        {
            // Applies the rule of Nested to collections of nested objects: the limit ends the
            // level, even when the collection is empty.
            if (depth >= kMonoFieldMaxDepth)
                return false;
            if (!field.qualifies)
                return true;
        }
        Elements elements = GetElements(field, instance);
        if constexpr (kTypeTree)
        {
            m_Transfer.BeginTransfer(field.name, field.typeName.c_str(), nullptr, field.flags);
            m_Transfer.BeginArrayTransfer("Array", "Array", kNoTransferFlags);
            // The tree describes one element whatever the real count is, since the elements share
            // one form.
            ElementNode(field, depth);
            m_Transfer.EndArrayTransfer();
            m_Transfer.EndTransfer();
            if (IsByteKind(field.elementKind))
                m_Transfer.Align();
        }
        else if constexpr (kWrite)
            WriteElements(field, elements, depth);
        else if constexpr (kRead)
            ReadElements(field, instance, elements, depth);
        else
            RemapElements(field, instance, elements, depth);
        // Stored once the elements are in, and not after a read error, so a field that was null
        // does not receive a half-read list.
        if (elements.listIsNew && !Failed())
            SetObjectField(instance, field.field, elements.list);
        return true;
    }

    void ElementNode(const FieldLayout& field, int depth)
    {
        if constexpr (kTypeTree)
        {
            switch (field.elementKind)
            {
            case FieldKind::kString:
            {
                std::string text;
                m_Transfer.Transfer(text, "data");
                break;
            }
            case FieldKind::kReference:
            {
                ManagedReference reference;
                m_Transfer.TransferWithTypeString(reference, "data", field.elementTypeName.c_str());
                break;
            }
            case FieldKind::kClass:
                m_Transfer.BeginTransfer("data", field.elementTypeName.c_str(), nullptr, kNoTransferFlags);
                // Walked without an instance, since the description must not depend on the first
                // element, which may be missing. A class that contains collections of itself is
                // cut off by the growing depth.
                WalkClass(*FindClassLayout(field.klass, m_Common), nullptr, depth + 1);
                m_Transfer.EndTransfer();
                break;
            default:
            {
                // Blank storage for a value that is only described. 64 bytes hold the largest
                // value kind, the 4x4 matrix.
                alignas(16) std::uint8_t bytes[64] = {};
                ElementValue(field.elementKind, bytes, field.elementTypeName.c_str());
                break;
            }
            }
        }
    }

    // One element of a value kind (bools as their byte) at memory.
    void ElementValue(FieldKind kind, void* memory, const char* typeName)
    {
        // VisitValueKind refuses bool, so a bool element passes as the byte it occupies.
        VisitValueKind(kind == FieldKind::kBool ? FieldKind::kByte : kind,
                       [&](auto tag)
                       {
                           using T = typename decltype(tag)::Type;
                           m_Transfer.TransferWithTypeString(*static_cast<T*>(memory), "data", typeName);
                       });
    }

    // A nested element, created (and stored in the array) when null.
    MonoObject* ElementObject(const FieldLayout& field, MonoArray* array, int index)
    {
        MonoObject* element = GetElement(array, index);
        // Null elements are filled during a write as well, so the saved array holds default
        // objects in their places and the element count stays right.
        if (element == nullptr && (element = NewManagedObject(field.klass)) != nullptr)
            SetElement(array, index, element);
        return element;
    }

    void WalkElement(const FieldLayout& field, MonoObject* element, int depth)
    {
        WalkClass(*FindClassLayout(field.klass, m_Common), element, depth + 1);
    }

    void WriteElements(const FieldLayout& field, Elements& elements, int depth)
    {
        if constexpr (kWrite)
        {
            // Written ahead of the elements, where ReadElements expects it. An empty or null
            // collection consists of this zero alone, apart from the alignment after byte kinds.
            std::int32_t count = elements.count;
            m_Transfer.Transfer(count, "size");
            const FieldKind kind = field.elementKind;
            for (int i = 0; i < elements.count; ++i)
            {
                if (kind == FieldKind::kString)
                {
                    std::string text =
                        MonoStringToStd(reinterpret_cast<MonoString*>(GetElement(elements.array, i)));
                    m_Transfer.Transfer(text, "data");
                }
                else if (kind == FieldKind::kReference)
                {
                    ManagedReference reference;
                    reference.instanceID = GetInstanceIDOfMonoWrapper(GetElement(elements.array, i));
                    m_Transfer.Transfer(reference, "data");
                }
                else if (kind == FieldKind::kClass)
                    WalkElement(field, ElementObject(field, elements.array, i), depth);
                else if (kind == FieldKind::kBool)
                {
                    // Written as exactly 0 or 1, whatever non-zero byte managed code left in the
                    // array.
                    std::uint8_t byte = *ElementAddress<std::uint8_t>(elements.array, i) != 0 ? 1 : 0;
                    m_Transfer.Transfer(byte, "data");
                }
                else
                    ElementValue(kind, mono_array_addr_with_size(elements.array, ElementSize(kind), i),
                                 field.elementTypeName.c_str());
            }
            if (IsByteKind(kind))
                m_Transfer.Align();
        }
    }

    void ReadElements(const FieldLayout& field, MonoObject* instance, Elements& elements, int depth)
    {
        if constexpr (kRead)
        {
            const FieldKind kind = field.elementKind;
            // The count comes from the data, so the smallest possible element size goes along and
            // a count the data cannot hold can be refused before memory is allocated for it.
            const int count = m_Transfer.ReadCount(MinimumElementSize(kind));
            if (Failed())
                return;
            if (kind == FieldKind::kClass)
            {
                MonoArray* array = elements.array;
                // An array of the right length is filled in place, which keeps the identity of its
                // objects and the values of fields that are not stored. A list also has to be
                // full: 3 elements in 4 slots do not match a count of 3, and a new array is made.
                const bool reuse = array != nullptr && GetMonoArrayLength(array) == count &&
                                   (field.kind == FieldKind::kArray || elements.count == count);
                if (!reuse && instance != nullptr)
                {
                    array = NewManagedArray(field.klass, count);
                    if (array == nullptr)
                        return;
                    // Nested elements are filled after their array is stored, so a read that fails
                    // midway leaves the elements finished so far. The other kinds are stored at
                    // the end.
                    StoreElements(field, instance, elements, array, count);
                }
                for (int i = 0; i < count && !Failed(); ++i)
                    WalkElement(field, array != nullptr ? ElementObject(field, array, i) : nullptr, depth);
                return;
            }

            // Made even without an instance, as a place to read into, and then dropped. A count of
            // 0 gives an empty array, not null.
            MonoArray* array = NewManagedArray(field.klass, count);
            if (array == nullptr)
                return;
            if (kind == FieldKind::kString || kind == FieldKind::kReference)
            {
                for (int i = 0; i < count && !Failed(); ++i)
                {
                    if (kind == FieldKind::kString)
                    {
                        std::string text;
                        m_Transfer.Transfer(text, "data");
                        SetElement(array, i, CreateMonoStringFromStd(text));
                    }
                    else
                    {
                        ManagedReference reference;
                        m_Transfer.Transfer(reference, "data");
                        // An object that is missing or of the wrong class leaves null in its slot,
                        // so the later elements keep their indexes.
                        SetElement(array, i, ReferenceToManaged(reference.instanceID, field.klass));
                    }
                }
            }
            else if (kind == FieldKind::kMatrix)
            {
                // Matrices go through the transfer one at a time, because their stream form is not
                // taken as a copy of their memory.
                for (int i = 0; i < count && !Failed(); ++i)
                    m_Transfer.Transfer(*ElementAddress<Matrix4x4f>(array, i), "data");
            }
            else if (count > 0)
            {
                // Every other element is its own stream image.
                const int size = ElementSize(kind);
                char* first = mono_array_addr_with_size(array, size, 0);
                m_Transfer.GetCache().ReadBytes(first, count * size);
                // The bulk copy can bring in other non-zero bytes, which are turned into 1 before
                // managed code sees them.
                if (kind == FieldKind::kBool)
                    for (int i = 0; i < count; ++i)
                        first[i] = first[i] != 0 ? 1 : 0;
            }
            if (IsByteKind(kind))
                m_Transfer.Align();
            // On an error the new array is abandoned and the field or list keeps its former
            // contents.
            if (!Failed() && instance != nullptr)
                StoreElements(field, instance, elements, array, count);
        }
    }

    void RemapElements(const FieldLayout& field, MonoObject* instance, Elements& elements, int depth)
    {
        if constexpr (kRemap)
        {
            if (field.elementKind == FieldKind::kClass)
            {
                m_Transfer.PushMetaFlag(field.flags);
                for (int i = 0; i < elements.count; ++i)
                    WalkElement(field, ElementObject(field, elements.array, i), depth);
                m_Transfer.PopMetaFlag();
                return;
            }
            // Numbers, strings and value types hold no object references, so a remap has nothing
            // to do in them.
            if (field.elementKind != FieldKind::kReference || elements.count == 0)
                return;
            m_Transfer.PushMetaFlag(field.flags);
            // The new IDs are gathered first and stored in a second pass, so a collection in which
            // nothing changes is not touched.
            std::vector<int> ids(static_cast<size_t>(elements.count));
            bool changed = false;
            bool writeBack = false;
            for (int i = 0; i < elements.count; ++i)
            {
                ManagedReference reference;
                reference.instanceID = GetInstanceIDOfMonoWrapper(GetElement(elements.array, i));
                const int before = reference.instanceID;
                m_Transfer.Transfer(reference, "data");
                writeBack = writeBack || reference.assigned;
                changed = changed || reference.instanceID != before;
                ids[static_cast<size_t>(i)] = reference.instanceID;
            }
            m_Transfer.PopMetaFlag();
            // One changed ID is enough to rewrite the whole collection: for 5, 6 becoming 5, 9,
            // both wrappers are looked up and stored again.
            if (!writeBack || !changed)
                return;
            MonoArray* array = elements.array;
            // This can differ for lists alone, since an array field has its full length as count.
            // A list with 3 elements in 4 slots gets a new array of exactly 3.
            if (GetMonoArrayLength(array) != elements.count)
            {
                array = NewManagedArray(field.klass, elements.count);
                if (array == nullptr)
                    return;
                StoreElements(field, instance, elements, array, elements.count);
            }
            for (int i = 0; i < elements.count; ++i)
                SetElement(array, i, ReferenceToManaged(ids[static_cast<size_t>(i)], field.klass));
        }
    }

    TransferFunction& m_Transfer;
    const CommonMonoClasses& m_Common;
};

template <class TransferFunction> void WalkFields(const MonoFieldContext& context, TransferFunction& transfer)
{
    // Without a class or the table of common classes nothing is transferred, and the stream
    // position does not move.
    if (context.klass == nullptr || context.common == nullptr)
        return;
    const ClassLayout* layout = FindClassLayout(context.klass, *context.common);
    FieldWalker<TransferFunction>(transfer, *context.common)
        .WalkClass(*layout, context.instance, context.depth);
}
} // namespace

MonoFieldContext MakeMonoFieldContext(MonoObject* instance, MonoClass* klass, int depth)
{
    MonoFieldContext context;
    context.instance = instance;
    context.klass = klass;
    // The context borrows this table by address, so it must not be kept longer than the table
    // lives.
    context.common = &GetCommonMonoClasses();
    context.depth = depth;
    return context;
}

// The four overloads instantiate the walker for their transfer types, so callers need no access to
// the template.
void TransferMonoFields(const MonoFieldContext& context, TypeTreeTransfer& transfer)
{
    WalkFields(context, transfer);
}

void TransferMonoFields(const MonoFieldContext& context, BinaryWriteTransfer& transfer)
{
    WalkFields(context, transfer);
}

void TransferMonoFields(const MonoFieldContext& context, BinaryReadTransfer& transfer)
{
    WalkFields(context, transfer);
}

void TransferMonoFields(const MonoFieldContext& context, PPtrRemapTransfer& transfer)
{
    WalkFields(context, transfer);
}

void ClearMonoFieldLayouts()
{
    LayoutCache& cache = Layouts();
    // The lock guards the map, not a walk in progress, which uses its layouts after the lookup has
    // released it. No walk may therefore be running when the layouts are cleared.
    Mutex::AutoLock lock(cache.mutex);
    cache.layouts.clear();
}
