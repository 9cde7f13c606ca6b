// Calls from native code into managed code: every argument kind, the
// mismatch texts, the reflection fallback and exceptions thrown back.

#include "Runtime/Mono/MonoMethodCall.h"
#include "Tests/TestSupport/ConsoleCapture.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScriptingTestFixture.h"

#include <functional>

namespace
{
// Adds nothing to the scripting fixture except a suite name of its own.
class ManagedCall : public ScriptingTest
{
};

// One call of a method of the managed Receiver class, which answers with a text naming the
// parameter type and the value that arrived.
struct ArgumentCase
{
    const char* method;
    // A function and not an object, so each argument is created right before its call and need not
    // be kept alive while earlier rows run.
    std::function<MonoObject*()> argument;
    const char* expected;
};

// Boxes a managed Pair from native memory. The local struct has to match the managed one field for
// field, because boxing copies its bytes as they are; after that copy the local may go away.
MonoObject* NewPair(int a, int b)
{
    struct
    {
        int a, b;
    } pair{a, b};
    return mono_value_box(mono_domain_get(), ScriptingTestRuntime::ScriptClass("QueltTests", "Pair"), &pair);
}
} // namespace

TEST_F(ManagedCall, PassesEveryArgumentKindDirectly)
{
    MonoDomain* domain = mono_domain_get();
    // Many values would change if passed with the wrong width or sign: 200 read as a signed byte
    // is -56, 60000 as a signed 16-bit integer is -5536, and -5000000000 does not fit into 32
    // bits. 1.5 and 2.25 are exact in binary, so their texts are too. A Dog passed as Animal shows
    // that a derived class counts as a match.
    const ArgumentCase cases[] = {
        {"TakeBoolean", [] { return Box<MonoBoolean>(mono_get_boolean_class(), 1); }, "Boolean:True"},
        {"TakeChar", [] { return Box<uint16_t>(mono_get_char_class(), 'x'); }, "Char:x"},
        {"TakeSByte", [] { return Box<int8_t>(mono_get_sbyte_class(), -5); }, "SByte:-5"},
        {"TakeByte", [] { return Box<uint8_t>(mono_get_byte_class(), 200); }, "Byte:200"},
        {"TakeInt16", [] { return Box<int16_t>(mono_get_int16_class(), -300); }, "Int16:-300"},
        {"TakeUInt16", [] { return Box<uint16_t>(mono_get_uint16_class(), 60000); }, "UInt16:60000"},
        {"TakeInt32", [] { return Box<int32_t>(mono_get_int32_class(), -70000); }, "Int32:-70000"},
        {"TakeUInt32", [] { return Box<uint32_t>(mono_get_uint32_class(), 4000000000u); },
         "UInt32:4000000000"},
        {"TakeInt64", [] { return Box<int64_t>(mono_get_int64_class(), -5000000000LL); },
         "Int64:-5000000000"},
        {"TakeUInt64", [] { return Box<uint64_t>(mono_get_uint64_class(), 10000000000ULL); },
         "UInt64:10000000000"},
        {"TakeSingle", [] { return Box<float>(mono_get_single_class(), 1.5f); }, "Single:1.5"},
        {"TakeDouble", [] { return Box<double>(mono_get_double_class(), 2.25); }, "Double:2.25"},
        {"TakePair", [] { return NewPair(3, 4); }, "Pair:3,4"},
        {"TakeMode", [] { return Box<int32_t>(TestClass("Mode"), 1); }, "Mode:Second"},
        {"TakeAnimal", [] { return NewTestObject("Animal"); }, "Animal:animal"},
        {"TakeAnimal", [] { return NewTestObject("Dog"); }, "Animal:dog"},
        {"TakeString", [domain] { return reinterpret_cast<MonoObject*>(mono_string_new(domain, "hi")); },
         "String:hi"},
        {"TakeObject", [] { return Box<int32_t>(mono_get_int32_class(), 7); }, "Object:7"},
        {"TakeObject", [] { return NewTestObject("Dog"); }, "Object:QueltTests.Dog"},
        // A method without parameters ignores the argument.
        {"TakeNothing", [] { return Box<int32_t>(mono_get_int32_class(), 7); }, "Nothing"},
        {"TakeNothing", [] { return nullptr; }, "Nothing"},
    };
    MonoObject* receiver = NewTestObject("Receiver");
    // Watches all the calls together; it must stay empty, since a call that had failed or thrown
    // would have left an entry.
    LogEntryCapture log;
    for (const ArgumentCase& c : cases)
    {
        MonoObject* result =
            CallMonoMethod(TestClass("Receiver"), receiver, TestMethod("Receiver", c.method), c.argument());
        EXPECT_EQ(Text(result), c.expected) << c.method;
    }
    EXPECT_TRUE(log.Entries().empty());
}

// A static method is called with a null receiver, which is an error only for instance methods; the
// class is still needed.
TEST_F(ManagedCall, StaticMethodsTakeTheClassAndNoReceiver)
{
    MonoClass* receiver = TestClass("Receiver");
    EXPECT_EQ(Text(CallMonoMethod(receiver, nullptr, TestMethod("Receiver", "StaticNothing"), nullptr)),
              "StaticNothing");
    EXPECT_EQ(Text(CallMonoMethod(receiver, nullptr, TestMethod("Receiver", "StaticInt32"),
                                  Box<int32_t>(mono_get_int32_class(), 9))),
              "StaticInt32:9");
}

// An argument of another kind goes to SetupCoroutine, whose reflection call
// converts it: an int reaches a float parameter as 5, not as the int's bits.
TEST_F(ManagedCall, MismatchedArgumentsGoThroughReflection)
{
    LogEntryCapture log;
    MonoObject* receiver = NewTestObject("Receiver");
    // One boxed int serves both the instance and the static call. Its raw bits read as a float
    // would be a tiny number near zero, not 5.
    MonoObject* five = Box<int32_t>(mono_get_int32_class(), 5);
    EXPECT_EQ(
        Text(CallMonoMethod(TestClass("Receiver"), receiver, TestMethod("Receiver", "TakeSingle"), five)),
        "Single:5");
    // The reflection path has to work without a receiver too.
    EXPECT_EQ(
        Text(CallMonoMethod(TestClass("Receiver"), nullptr, TestMethod("Receiver", "StaticSingle"), five)),
        "StaticSingle:5");
    // A value type of another class: reflection finds no method for it
    // either, and that exception is logged like any other.
    struct
    {
        int a, b;
    } other{1, 2};
    // Boxed from two ints just like a Pair, so the class is what tells them apart; matching by
    // size alone would let it through.
    MonoObject* otherPair = mono_value_box(mono_domain_get(), TestClass("OtherPair"), &other);
    EXPECT_EQ(CallMonoMethod(TestClass("Receiver"), receiver, TestMethod("Receiver", "TakePair"), otherPair),
              nullptr);
    // One entry for the whole test also shows that the two converted calls above logged nothing.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].mode, kLogModeScriptException);
    EXPECT_NE(log.Entries()[0].message.find("MissingMethodException"), std::string::npos)
        << log.Entries()[0].message;
}

// Each row breaks one precondition of a call and expects null, exactly one error entry and the
// text for that precondition.
TEST_F(ManagedCall, ReportsEachCallFailure)
{
    struct FailureCase
    {
        const char* name;
        MonoClass* klass;
        bool withInstance;
        // With no method there is no name to show, so the text for that row is the general one.
        const char* method; // null: no method
        bool withArgument;
        const char* expected;
    };
    MonoClass* receiverClass = TestClass("Receiver");
    // The rows also show which check applies. "No class" has no instance either, but its method is
    // static, so the class is what is reported. "No instance" passes the argument its method
    // wants, so the count cannot be the cause. A method with two parameters fails with or without
    // an argument, because a call carries one at most.
    const FailureCase cases[] = {
        {"no method", receiverClass, true, nullptr, false, "Failed to call function because it was null"},
        {"no instance", receiverClass, false, "TakeInt32", true,
         "Failed to call function TakeInt32 because the instance was null"},
        {"no class", nullptr, false, "StaticInt32", true,
         "Failed to call function StaticInt32 because the class was null"},
        {"argument missing", receiverClass, true, "TakeInt32", false,
         "Failed to call function TakeInt32 of class Receiver\n"
         "Calling function TakeInt32 with no parameters but the function requires 1."},
        {"two parameters, one argument", receiverClass, true, "TakeTwo", true,
         "Failed to call function TakeTwo of class Receiver\n"
         "Calling function TakeTwo with 1 parameter but the function requires 2."},
        {"two parameters, no argument", receiverClass, true, "TakeTwo", false,
         "Failed to call function TakeTwo of class Receiver\n"
         "Calling function TakeTwo with no parameters but the function requires 2."},
        {"static, argument missing", receiverClass, false, "StaticInt32", false,
         "Failed to call function StaticInt32 of class Receiver\n"
         "Calling function StaticInt32 with no parameters but the function requires 1."},
    };
    MonoObject* receiver = NewTestObject("Receiver");
    for (const FailureCase& c : cases)
    {
        // A new capture for each row, so the count of one below refers to this call alone.
        LogEntryCapture log;
        ConsoleCapture quiet;
        MonoMethod* method = c.method ? TestMethod("Receiver", c.method) : nullptr;
        MonoObject* argument = c.withArgument ? Box<int32_t>(mono_get_int32_class(), 1) : nullptr;
        // 42 is an arbitrary context ID; finding it in the entry shows that the caller's context
        // is passed on to the log.
        EXPECT_EQ(CallMonoMethod(c.klass, c.withInstance ? receiver : nullptr, method, argument, 42), nullptr)
            << c.name;
        ASSERT_EQ(log.Entries().size(), 1u) << c.name;
        EXPECT_EQ(log.Entries()[0].message, c.expected) << c.name;
        EXPECT_EQ(log.Entries()[0].mode, kLogModeError) << c.name;
        EXPECT_EQ(log.Entries()[0].contextInstanceID, 42) << c.name;
    }
}

// The exception does not reach the native caller: it is logged as "type: message" with the short
// type name, and the call returns null.
TEST_F(ManagedCall, ExceptionOfTheCalledMethodIsLoggedAndGivesNull)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    MonoObject* thrower = NewTestObject("Thrower");
    EXPECT_EQ(CallMonoMethod(TestClass("Thrower"), thrower, TestMethod("Thrower", "ThrowFromInstance"),
                             Box<int32_t>(mono_get_int32_class(), 3)),
              nullptr);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "InvalidOperationException: instance 3");
    EXPECT_EQ(log.Entries()[0].mode, kLogModeScriptException);
    // The receiver is no engine object, so there is no context.
    EXPECT_EQ(log.Entries()[0].contextInstanceID, 0);
}

// The method is looked up from the object's own class upwards, so TakeInt32, which the derived
// receiver inherits, is found as well as its own method.
TEST_F(ManagedCall, ByNameFindsBaseClassMethods)
{
    MonoObject* derived = NewTestObject("DerivedReceiver");
    EXPECT_EQ(Text(CallMonoMethodByName(derived, "TakeInt32", Box<int32_t>(mono_get_int32_class(), 4))),
              "Int32:4");
    EXPECT_EQ(Text(CallMonoMethodByName(derived, "OwnMethod", nullptr)), "Own");

    // Starts after the successful calls, leaving just the two failures below to count.
    LogEntryCapture log;
    ConsoleCapture quiet;
    // The instance is checked before the lookup, so the text can name the requested method. In the
    // next call the lookup itself fails, and the resulting null method gives the text without a
    // name.
    EXPECT_EQ(CallMonoMethodByName(nullptr, "TakeInt32", nullptr, 5), nullptr);
    EXPECT_EQ(CallMonoMethodByName(derived, "NoSuchMethod", nullptr, 5), nullptr);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message, "Failed to call function TakeInt32 because the instance was null");
    EXPECT_EQ(log.Entries()[1].message, "Failed to call function because it was null");
}

TEST_F(ManagedCall, StaticCallsByNameSearchTheEngineNamespaces)
{
    MonoObject* trace = CallStaticMonoMethodByNameNoOut("StackTraceUtility", "ExtractStackTrace", nullptr);
    EXPECT_NE(trace, nullptr);

    LogEntryCapture log;
    ConsoleCapture quiet;
    // Deliberately neither null nor a valid object: the check below then proves that the call
    // resets the output even when it stops before running anything. It must not be dereferenced.
    MonoObject* exception = reinterpret_cast<MonoObject*>(1);
    EXPECT_EQ(CallStaticMonoMethodByName("NoSuchClass", "Run", nullptr, &exception), nullptr);
    EXPECT_EQ(exception, nullptr);
    // Script classes are not in the engine namespaces.
    EXPECT_EQ(CallStaticMonoMethodByNameNoOut("Receiver", "StaticNothing", nullptr), nullptr);
    ASSERT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(log.Entries()[0].message,
              "Couldn't call method Run because the class NoSuchClass couldn't be found.");
    EXPECT_EQ(log.Entries()[1].message,
              "Couldn't call method StaticNothing because the class Receiver couldn't be found.");
}

// The caller gets the exception object and the log gets its entry as well, so a caller that
// inspects the exception need not log it again.
TEST_F(ManagedCall, StaticCallHandsBackTheExceptionAfterLoggingIt)
{
    LogEntryCapture log;
    ConsoleCapture quiet;
    MonoObject* exception = nullptr;
    EXPECT_EQ(CallStaticMonoMethod(TestMethod("Thrower", "Throw"), nullptr, &exception), nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(GetMonoClassFullName(mono_object_get_class(exception)), "System.InvalidOperationException");
    EXPECT_EQ(log.Entries().size(), 1u);
}

// Allocating an object and constructing it are separate steps. A static counter in Receiver,
// raised by its constructor, shows which step runs it.
TEST_F(ManagedCall, DefaultConstructorRunsOnAllocatedObjects)
{
    MonoClassField* counter = mono_class_get_field_from_name(TestClass("Receiver"), "constructed");
    MonoVTable* vtable = mono_class_vtable(mono_domain_get(), TestClass("Receiver"));
    int before = 0;
    // Read first, because other tests in the same process may already have constructed receivers;
    // only the difference counts.
    mono_field_static_get_value(vtable, counter, &before);

    MonoObject* object = InstantiateMonoObject(TestClass("Receiver"));
    int after = 0;
    mono_field_static_get_value(vtable, counter, &after);
    EXPECT_EQ(after, before) << "allocation alone runs no constructor";

    MonoObject* exception = nullptr;
    InvokeDefaultConstructor(object, &exception);
    mono_field_static_get_value(vtable, counter, &after);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(exception, nullptr);

    MonoObject* refusing = InstantiateMonoObject(TestClass("ThrowingConstructor"));
    // This variant hands the exception to the caller through the output, which the successful call
    // above left null.
    InvokeDefaultConstructor(refusing, &exception);
    EXPECT_NE(exception, nullptr);

    LogEntryCapture log;
    ConsoleCapture quiet;
    // The same object again through the logging variant, which has no output and reports to the
    // log instead. The capture starts after the previous call, so the single entry belongs to this
    // one.
    InvokeDefaultConstructorLogged(refusing);
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, "InvalidOperationException: constructor refused");
}

// A null result from GetMonoConstructorToRun means that skipping the constructor makes no
// difference. Field initialisers and static state count as a difference, also when they belong to
// a base class.
TEST_F(ManagedCall, ConstructorsThatCouldChangeNothingAreNotRun)
{
    struct ConstructorCase
    {
        const char* className;
        // Whether a constructor is expected to be returned for the class.
        bool runs;
    };
    const ConstructorCase cases[] = {
        {"PlainObject", false},
        {"PlainBehaviour", false},
        {"PlainDerivedBehaviour", false},
        {"InitialisedBehaviour", true},
        {"InitialisedDerivedBehaviour", true},
        {"CountingBehaviour", true},
        // Creating an instance runs the static constructor.
        {"StaticallyInitialisedBehaviour", true},
        {"StaticFieldBehaviour", true},
        {"PlainBehaviourWithStaticBase", true},
        {"Receiver", true},
    };
    for (const ConstructorCase& c : cases)
        EXPECT_EQ(GetMonoConstructorToRun(TestClass(c.className)) != nullptr, c.runs) << c.className;

    // What a constructor that runs does reaches the object, through its base too.
    MonoObject* exception = nullptr;
    MonoObject* derived = InstantiateMonoObject(TestClass("InitialisedDerivedBehaviour"));
    InvokeDefaultConstructor(derived, &exception);
    EXPECT_EQ(exception, nullptr);
    // Zero before the read, so 7 can only come from the object.
    int value = 0;
    // The field is looked up on the base class that declares it but read from the derived object:
    // the derived constructor has to have run the base one, too.
    mono_field_get_value(derived, mono_class_get_field_from_name(TestClass("InitialisedBehaviour"), "value"),
                         &value);
    EXPECT_EQ(value, 7);
}
