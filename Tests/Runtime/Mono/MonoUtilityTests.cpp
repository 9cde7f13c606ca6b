// Conversions between native and managed values, and method and class lookups.

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Mono/MonoMethodCall.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <functional>

namespace
{
// Checks the helpers that carry strings, booleans, arrays, static fields and type objects between
// native code and the Mono runtime, and the searches for methods and class IDs. The fixture adds
// nothing to ScriptingTest; it gives the tests that need the runtime a common group, while the
// plain ASCII conversion does without it. A test takes a managed class from TestClass or
// EngineClass, passes it or a value to a helper, and compares the result with a native value or
// with what Mono's own functions report. Null is tried beside real input for many of the helpers.
class ManagedValues : public ScriptingTest
{
};
} // namespace

TEST_F(ManagedValues, StringsRoundTrip)
{
    // The last text has UTF-8 sequences of two, three and four bytes; the four-byte one becomes a
    // surrogate pair in UTF-16. Its literal is split after \x9f because the following "e" is a hex
    // digit and would be read as part of the escape.
    const std::string cases[] = {
        "",
        "hello",
        std::string(256, 'a'),              // copied unit by unit
        std::string(300, 'a'),              // through the runtime's conversion
        std::string(255, 'a') + "\xc3\xa9", // short but not ASCII
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe2\x98\x83 \xf0\x9d\x84\x9e",
    };
    for (const std::string& text : cases)
    {
        MonoString* managed = CreateMonoStringFromStd(text);
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(MonoStringToStd(managed), text) << text.size();
    }
}

TEST_F(ManagedValues, InvalidTextGivesTheEmptyString)
{
    // The bytes 0xFF and 0xFE never occur in UTF-8. The whole text is given up, the valid "ab"
    // included, and the result is an empty string object, not null.
    MonoString* fromInvalidUtf8 = CreateMonoString("ab\xff\xfe");
    ASSERT_NE(fromInvalidUtf8, nullptr);
    EXPECT_EQ(mono_string_length(fromInvalidUtf8), 0);
    EXPECT_EQ(mono_string_length(CreateMonoString(nullptr)), 0);

    EXPECT_EQ(MonoStringToStd(nullptr), "");
    // A lone surrogate is no valid UTF-16.
    const mono_unichar2 lone[] = {'a', 0xD800, 'b'};
    // 0xD800 needs a low surrogate after it, and 'b' is none. One bad unit empties the whole
    // result; 'a' and 'b' are not kept.
    EXPECT_EQ(MonoStringToStd(mono_string_new_utf16(mono_domain_get(), lone, 3)), "");
}

// A static is read and written where it lives, after its class's static
// constructor ran; fields without a place among the statics give null.
TEST_F(ManagedValues, StaticFieldsAreFoundInPlace)
{
    MonoClass* klass = TestClass("StaticFields");
    auto at = [&](MonoClass* owner, const char* name)
    { return GetMonoStaticFieldAddress(mono_class_get_field_from_name(owner, name)); };

    // First: nothing else in the program touches the class.
    const void* constructed = at(klass, "fromConstructor");
    ASSERT_NE(constructed, nullptr);
    // Has to stay the first access to the class: after any other, 42 would no longer show that the
    // address lookup itself made the static constructor run.
    EXPECT_EQ(*static_cast<const int*>(constructed), 42);

    struct Case
    {
        const char* field;
        std::function<void(const void*)> check; // empty: no place
    };
    // Value types lie at the address itself, "pair" as two floats in a row. For "label" and
    // "numbers" the address holds a reference, hence the extra pointer level in their casts. The
    // last three fields have no check and expect null.
    const Case cases[] = {
        {"count", [](const void* p) { EXPECT_EQ(*static_cast<const int*>(p), 7); }},
        {"scale", [](const void* p) { EXPECT_EQ(*static_cast<const double*>(p), 2.5); }},
        {"pair",
         [](const void* p)
         {
             EXPECT_EQ(static_cast<const float*>(p)[0], 1.5f);
             EXPECT_EQ(static_cast<const float*>(p)[1], -2.0f);
         }},
        {"label",
         [](const void* p) { EXPECT_EQ(MonoStringToStd(*static_cast<MonoString* const*>(p)), "statics"); }},
        {"numbers",
         [](const void* p) { EXPECT_EQ(GetMonoArrayLengthOrZero(*static_cast<MonoArray* const*>(p)), 3); }},
        {"Constant", {}},
        {"perThread", {}},
        {"instance", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        const void* place = at(klass, c.field);
        // Goes on to the next field here, because calling an empty std::function throws.
        if (!c.check)
        {
            EXPECT_EQ(place, nullptr);
            continue;
        }
        ASSERT_NE(place, nullptr);
        c.check(place);
        // A derived class reaches the same static.
        EXPECT_EQ(at(TestClass("DerivedStaticFields"), c.field), place);
    }
    EXPECT_EQ(GetMonoStaticFieldAddress(nullptr), nullptr);

    // A write there is what the scripts see.
    int* count = static_cast<int*>(at(klass, "count"));
    ASSERT_NE(count, nullptr);
    *count = 11;
    // Count returns a boxed copy, which keeps 11 after the static is set back. The 7 is restored
    // before the checks, so a failing ASSERT cannot leave 11 behind.
    MonoObject* seen = CallStaticMonoMethodNoOut(TestMethod("StaticFields", "Count"), nullptr);
    *count = 7;
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(seen)), 11);
}

TEST(TryUtf16ToAscii, StopsAtTheFirstNonAsciiUnit)
{
    // 0x7F is the last ASCII value and 0x80 the first beyond it, so the two arrays test both sides
    // of the limit.
    const std::uint16_t ascii[] = {'q', 'u', 0x7F};
    const std::uint16_t wide[] = {'q', 0x80, 'x'};
    std::string out;
    EXPECT_TRUE(TryUtf16ToAscii(ascii, 3, out));
    EXPECT_EQ(out, std::string("qu\x7f"));
    EXPECT_FALSE(TryUtf16ToAscii(wide, 3, out));
    // With a count of 0 the 0x80 in the array does not matter. The call succeeds and empties the
    // string, whatever the calls before left in it; what a failed call leaves there is not
    // checked.
    EXPECT_TRUE(TryUtf16ToAscii(wide, 0, out));
    EXPECT_EQ(out, "");
}

TEST_F(ManagedValues, BooleansArraysAndTypeObjects)
{
    EXPECT_FALSE(IsMonoBooleanTrue(nullptr));
    EXPECT_TRUE(IsMonoBooleanTrue(Box<MonoBoolean>(mono_get_boolean_class(), 1)));
    EXPECT_FALSE(IsMonoBooleanTrue(Box<MonoBoolean>(mono_get_boolean_class(), 0)));
    // A boxed int of 1 does not count as true: the type of the object matters, not only its value.
    EXPECT_FALSE(IsMonoBooleanTrue(Box<int32_t>(mono_get_int32_class(), 1)));

    EXPECT_EQ(GetMonoArrayLengthOrZero(nullptr), 0);
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_int32_class(), 3);
    // Null is tried only with the OrZero form above, so callers that may hold null should use that
    // one.
    EXPECT_EQ(GetMonoArrayLength(array), 3);
    EXPECT_EQ(GetMonoArrayLengthOrZero(array), 3);

    MonoClass* dog = TestClass("Dog");
    EXPECT_EQ(MonoTypeObjectToClass(MonoClassToTypeObject(dog)), dog);
    EXPECT_EQ(MonoTypeObjectToClass(nullptr), nullptr);
    EXPECT_EQ(MonoClassToTypeObject(nullptr), nullptr);
    EXPECT_EQ(InstantiateMonoObject(nullptr), nullptr);
    EXPECT_EQ(GetMonoClassFullName(dog), "QueltTests.Dog");
}

TEST_F(ManagedValues, MethodLookupsWalkTowardsTheBases)
{
    MonoClass* derived = TestClass("DerivedReceiver");
    // The last argument limits the search to the class itself. With false, TakeInt32 is found in
    // the base Receiver; with true the same name gives null, while StaticInt32 is still found
    // because the derived class has it.
    MonoMethod* inherited = FindMethodInHierarchy(derived, "TakeInt32", false);
    ASSERT_NE(inherited, nullptr);
    EXPECT_EQ(mono_method_get_class(inherited), TestClass("Receiver"));
    EXPECT_EQ(FindMethodInHierarchy(derived, "TakeInt32", true), nullptr);
    EXPECT_NE(FindMethodInHierarchy(derived, "StaticInt32", true), nullptr);
    EXPECT_NE(FindMethodInHierarchy(derived, "Hidden", false), nullptr) << "private methods count";
    EXPECT_EQ(FindMethodInHierarchy(derived, "NoSuchMethod", false), nullptr);

    // The name alone is not enough: TakeInt32 is refused for its parameter and StaticNothing for
    // being static.
    EXPECT_NE(FindParameterlessInstanceMethod(derived, "TakeNothing"), nullptr);
    EXPECT_EQ(FindParameterlessInstanceMethod(derived, "TakeInt32"), nullptr);
    EXPECT_EQ(FindParameterlessInstanceMethod(derived, "StaticNothing"), nullptr);

    // An explicitly implemented interface member carries the interface's full name in front of its
    // own, so a search for plain "get_Current" finds it only as a suffix.
    MonoMethod* current = FindMethodWithNameSuffix(TestClass("Counter"), "get_Current");
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(std::string(mono_method_get_name(current)), "System.Collections.IEnumerator.get_Current");
    EXPECT_EQ(FindMethodWithNameSuffix(TestClass("Counter"), "NoSuchSuffix"), nullptr);
}

TEST_F(ManagedValues, WrapperInstanceIDIsReadFromItsFirstField)
{
    MonoObject* wrapper = InstantiateMonoObject(TestClass("PlayerScript"));
    MonoClassField* field = mono_class_get_field_from_name(EngineClass("Object"), "m_NativeInstanceID");
    int id = 1234;
    // Mono takes the address of the value to store, so a pointer field below needs the address of
    // the pointer variable.
    mono_field_set_value(wrapper, field, &id);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(wrapper), 1234);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(nullptr), 0);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(NewTestObject("Receiver")), 0) << "not an engine object";

    MonoClassField* pointerField = mono_class_get_field_from_name(EngineClass("Object"), "m_NativePointer");
    // Any non-null value would do; it makes the clearing visible when the field is read back into
    // this same variable.
    void* pointer = &id;
    mono_field_set_value(wrapper, pointerField, &pointer);
    ClearMonoWrapperNativePointer(wrapper);
    mono_field_get_value(wrapper, pointerField, &pointer);
    EXPECT_EQ(pointer, nullptr);
    EXPECT_EQ(GetInstanceIDOfMonoWrapper(wrapper), 1234) << "the instance ID stays";
}

TEST_F(ManagedValues, ClassIDOfAManagedClassIsItsNearestEngineClass)
{
    // Bases come first: Object has none and gives -1, and each later call names the class
    // registered just before it.
    Object::RegisterClassRTTI(ClassID_Object, -1, "Object", 16, nullptr, true);
    Object::RegisterClassRTTI(ClassID_EditorExtension, ClassID_Object, "EditorExtension", 16, nullptr, false);
    Object::RegisterClassRTTI(ClassID_Component, ClassID_EditorExtension, "Component", 16, nullptr, false);
    Object::RegisterClassRTTI(ClassID_Behaviour, ClassID_Component, "Behaviour", 16, nullptr, true);
    Object::RegisterClassRTTI(ClassID_MonoBehaviour, ClassID_Behaviour, "MonoBehaviour", 16, nullptr, false);
    // The search goes up from the given class to the first one the engine knows. ScriptableObject
    // shares the ID of MonoBehaviour, and Animal, with no engine class among its bases, gives -1
    // just as null does.
    struct Case
    {
        MonoClass* klass;
        int classID;
    } cases[] = {
        {TestClass("PlayerScript"), ClassID_MonoBehaviour},
        {TestClass("NeedsTwo"), ClassID_MonoBehaviour},
        {EngineClass("ScriptableObject"), ClassID_MonoBehaviour},
        {EngineClass("Behaviour"), ClassID_Behaviour},
        {EngineClass("Component"), ClassID_Component},
        {EngineClass("Object"), ClassID_Object},
        {TestClass("Animal"), -1},
        {nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetClassIDOfMonoClass(c.klass), c.classID) << GetMonoClassFullName(c.klass);
}
