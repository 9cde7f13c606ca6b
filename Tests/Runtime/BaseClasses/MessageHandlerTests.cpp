/*
 * Tests how a message sent to an object finds its handler through the class tree. The fixture
 * registers a small family of classes and numbers the messages. A test then registers handlers
 * through GameObject, calls InitializeMessageHandlers to build the tables, and delivers with
 * SendMessageToObject. That order matters: a handler can be registered only for a message that
 * already has its number, and it takes part in delivery once the tables are built. Most handlers
 * here do nothing but append a line to the shared gHandlerReceived, so comparing that vector shows
 * which handler ran, how often and with what argument.
 */
#include "Runtime/BaseClasses/ClassRegistration.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Tests/TestSupport/LogEntryCapture.h"
#include "Tests/TestSupport/ScopedClassRegistry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// The numbers 181 and 186 are also spelled out in expected log texts below, so a change here has
// to be made there too. The ID 150 must stay unused, because one test registers a handler for it
// as a class ID without a class record.
constexpr int ClassID_MsgBase = 181;
constexpr int ClassID_MsgDerived = 182;
constexpr int ClassID_MsgOverride = 183;
constexpr int ClassID_MsgGrand = 184;
constexpr int ClassID_MsgScript = 185;
constexpr int ClassID_MsgMismatch = 186;
constexpr int ClassID_MsgConcrete = 187;
// Abstract, and above every concrete class: its tables are dropped once merged.
constexpr int ClassID_MsgAbstract = 189;

// Lines written by the handlers in call order. SetUp empties it, and the table test empties it
// again for each row. Tests mostly compare the whole vector, so an extra call fails just as a lost
// one does.
std::vector<std::string> gHandlerReceived;

// Root of the inheritance cases. Its two handlers cover both method shapes that CallMessageMethod
// has to adapt: one int parameter and no parameter.
class MsgBase : public EditorExtension
{
    REGISTER_DERIVED_CLASS(MsgBase, EditorExtension)
public:
    MsgBase(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    // The mask goes into the text so that a test sees the value arrive: sending
    // MessageData::Int(7) gives "Base.TransformChanged 7".
    void TransformChanged(int mask)
    {
        gHandlerReceived.push_back("Base.TransformChanged " + std::to_string(mask));
    }
    void LayersChanged() { gHandlerReceived.push_back("Base.LayersChanged"); }
};

class MsgDerived : public MsgBase
{
    REGISTER_DERIVED_CLASS(MsgDerived, MsgBase)
public:
    MsgDerived(BaseAllocator* allocator, ObjectCreationMode mode) : MsgBase(allocator, mode) {}
};

// Overrides one of the two messages MsgBase handles. The method has a name of its own and is not
// virtual, so the override can come only from the handler registered for this class ID, not from
// C++ dispatch.
class MsgOverride : public MsgBase
{
    REGISTER_DERIVED_CLASS(MsgOverride, MsgBase)
public:
    MsgOverride(BaseAllocator* allocator, ObjectCreationMode mode) : MsgBase(allocator, mode) {}
    void OwnTransformChanged(int mask)
    {
        gHandlerReceived.push_back("Override.TransformChanged " + std::to_string(mask));
    }
};

// Two levels below MsgBase, with no handlers of its own. It shows that a lookup passes through
// MsgOverride, taking OnTransformChanged from there and OnLayersChanged from one level further up.
class MsgGrand : public MsgOverride
{
    REGISTER_DERIVED_CLASS(MsgGrand, MsgOverride)
public:
    MsgGrand(BaseAllocator* allocator, ObjectCreationMode mode) : MsgOverride(allocator, mode) {}
};

// Stands in for a script behaviour: one general handler, and a set of the
// message names its "script" implements.
class MsgScript : public EditorExtension
{
    REGISTER_DERIVED_CLASS(MsgScript, EditorExtension)
public:
    MsgScript(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    // Message names as MessageIDToName returns them. A new object starts with an empty set, so it
    // implements nothing until a test fills this in.
    std::set<std::string> implemented;
};

// Its method takes a bool while OnTransformChanged carries an int, which makes the registration
// disagree with the message.
class MsgMismatch : public EditorExtension
{
    REGISTER_DERIVED_CLASS(MsgMismatch, EditorExtension)
public:
    MsgMismatch(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    void TransformChanged(bool) { gHandlerReceived.push_back("Mismatch.TransformChanged"); }
};

// Holds a handler but is registered as abstract, so its table matters only through classes that
// inherit from it.
class MsgAbstract : public EditorExtension
{
    REGISTER_DERIVED_ABSTRACT_CLASS(MsgAbstract, EditorExtension)
public:
    MsgAbstract(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}
    void MeshChanged() { gHandlerReceived.push_back("Abstract.DidModifyMesh"); }
};

// Has no handler of its own. Its ID, 187, is below the 189 of its base, so the base's table must
// still be there when this class is merged, although it lies past the last concrete class.
class MsgConcrete : public MsgAbstract
{
    REGISTER_DERIVED_CLASS(MsgConcrete, MsgAbstract)
public:
    MsgConcrete(BaseAllocator* allocator, ObjectCreationMode mode) : MsgAbstract(allocator, mode) {}
};

IMPLEMENT_CLASS(MsgBase)
IMPLEMENT_CLASS(MsgDerived)
IMPLEMENT_CLASS(MsgOverride)
IMPLEMENT_CLASS(MsgGrand)
IMPLEMENT_CLASS(MsgScript)
IMPLEMENT_CLASS(MsgMismatch)
IMPLEMENT_CLASS(MsgAbstract)
IMPLEMENT_CLASS(MsgConcrete)

void ScriptHandler(Object* receiver, int messageID, MessageData& data)
{
    // The cast holds because this handler is registered for ClassID_MsgScript alone, and no class
    // here derives from MsgScript.
    auto* script = static_cast<MsgScript*>(receiver);
    const std::string name = GetMessageHandler().MessageIDToName(messageID);
    std::string entry = "Script." + name;
    // Only an int argument is written out. Messages with another argument type, or none, leave
    // just the name.
    if (data.type == kMessageArgInt)
        entry += " " + std::to_string(data.GetInt());
    // The handler runs even when the script lacks the message, and the suffix makes that visible.
    // With an empty set, OnLevelWasLoaded sent with 7 gives "Script.OnLevelWasLoaded 7 (ignored)".
    if (script->implemented.count(name) == 0)
        entry += " (ignored)";
    gHandlerReceived.push_back(entry);
}

// The argument ScriptCanHandleMessage was last given. It starts at -5 because an empty argument
// holds zeros, so a test can tell "asked with an empty argument" from "not asked at all".
MessageData gLastCheckArgument{-5, -5};

// The check registered beside ScriptHandler. It answers from the receiver's implemented set and
// keeps a copy of the argument for the test to inspect.
bool ScriptCanHandleMessage(Object* receiver, int messageID, MessageData& data)
{
    gLastCheckArgument = data;
    return static_cast<MsgScript*>(receiver)->implemented.count(
               GetMessageHandler().MessageIDToName(messageID)) != 0;
}

// A general handler that ignores its receiver, so unlike ScriptHandler it can be registered for a
// class that is not a MsgScript.
void NameOnlyHandler(Object*, int messageID, MessageData&)
{
    gHandlerReceived.push_back(std::string("General.") + GetMessageHandler().MessageIDToName(messageID));
}

// Serves two purposes: as the second registration that has to win, and as the handler of bad
// registrations, where its line must not appear.
void ReplacedHandler(Object*, int, MessageData&)
{
    gHandlerReceived.push_back("replaced");
}

// Gives each test registered classes and numbered messages but no handlers. Tests add those
// themselves, since several need a different set or must capture the log while registering.
class MessageHandlerTest : public ::testing::Test
{
protected:
    // The classes of this test and the engine's, in a registry of its own.
    ScopedClassRegistry m_ClassRegistry;

    // Handlers registered by an earlier test must not survive this setup: the bad-registration
    // test expects MsgBase to handle nothing at all.
    void SetUp() override
    {
        RegisterAllClasses();
        RegisterClass_MsgBase();
        RegisterClass_MsgDerived();
        RegisterClass_MsgOverride();
        RegisterClass_MsgGrand();
        RegisterClass_MsgScript();
        RegisterClass_MsgMismatch();
        RegisterClass_MsgAbstract();
        RegisterClass_MsgConcrete();
        // Runs after the last class is registered, so that the whole tree is known, and before any
        // object is created.
        Object::InitializeAllClasses();
        // Has to come before a test registers handlers, because registering an unnumbered message
        // is reported as an error and has no effect.
        MessageHandler::InitializeMessageIdentifiers();
        gHandlerReceived.clear();
    }

    // The registrations the classes' post-initialise functions would make.
    static void RegisterTestHandlers()
    {
        // The last argument states the type the handler expects. It is compared with the message's
        // own type when the tables are built, not here.
        GameObject::RegisterMessageHandler(ClassID_MsgBase, kOnTransformChanged,
                                           &CallMessageMethod<&MsgBase::TransformChanged>, kMessageArgInt);
        GameObject::RegisterMessageHandler(ClassID_MsgBase, kOnLayersChanged,
                                           &CallMessageMethod<&MsgBase::LayersChanged>, kMessageArgNone);
        // Registered as taking no argument although the method takes an int. This does not count
        // as a mismatch, and the value still arrives: the table test expects
        // "Override.TransformChanged 7".
        GameObject::RegisterMessageHandler(ClassID_MsgOverride, kOnTransformChanged,
                                           &CallMessageMethod<&MsgOverride::OwnTransformChanged>,
                                           kMessageArgNone);
        GameObject::RegisterAllMessagesHandler(ClassID_MsgScript, &ScriptHandler, &ScriptCanHandleMessage);
        // A deliberate mismatch, bool against the message's int. Any test that uses this helper
        // gets one error logged by InitializeMessageHandlers.
        GameObject::RegisterMessageHandler(ClassID_MsgMismatch, kOnTransformChanged,
                                           &CallMessageMethod<&MsgMismatch::TransformChanged>,
                                           kMessageArgBool);
        GameObject::RegisterMessageHandler(ClassID_MsgAbstract, kOnDidModifyMesh,
                                           &CallMessageMethod<&MsgAbstract::MeshChanged>, kMessageArgNone);
    }

    template <class T> static T* Make() { return CreateObjectFromCode<T>(); }
};
} // namespace

// Sends one message per row to a fresh object and compares what was received with what the table
// says the class handles.
TEST_F(MessageHandlerTest, HandlersAreInheritedAndOverriddenDownTheClassTree)
{
    RegisterTestHandlers();
    {
        LogEntryCapture log;
        GameObject::InitializeMessageHandlers();
        ASSERT_EQ(log.Entries().size(), 1u); // the mismatch, tested on its own below
    }
    struct Case
    {
        int classID;
        const MessageIdentifier* message;
        // Expected lines. An empty list also means that the class must have no callback for the
        // message.
        std::vector<std::string> received;
    };
    const std::vector<Case> cases = {
        {ClassID_MsgBase, &kOnTransformChanged, {"Base.TransformChanged 7"}},
        {ClassID_MsgBase, &kOnLayersChanged, {"Base.LayersChanged"}},
        {ClassID_MsgBase, &kOnDidModifyMesh, {}},
        // Registers nothing: everything comes from its base.
        {ClassID_MsgDerived, &kOnTransformChanged, {"Base.TransformChanged 7"}},
        {ClassID_MsgDerived, &kOnLayersChanged, {"Base.LayersChanged"}},
        // Its own handler, not the base's as well.
        {ClassID_MsgOverride, &kOnTransformChanged, {"Override.TransformChanged 7"}},
        {ClassID_MsgOverride, &kOnLayersChanged, {"Base.LayersChanged"}},
        // The nearest definition wins.
        {ClassID_MsgGrand, &kOnTransformChanged, {"Override.TransformChanged 7"}},
        {ClassID_MsgGrand, &kOnLayersChanged, {"Base.LayersChanged"}},
        // From an abstract base whose own table lies above every concrete class.
        {ClassID_MsgConcrete, &kOnDidModifyMesh, {"Abstract.DidModifyMesh"}},
        // The general handler takes script messages only.
        {ClassID_MsgScript, &kOnLevelWasLoaded, {"Script.OnLevelWasLoaded 7 (ignored)"}},
        {ClassID_MsgScript, &kOnTransformChanged, {}},
        {ClassID_MsgScript, &kOnDidModifyMesh, {}},
        // A handler that disagrees with the message's argument never runs.
        {ClassID_MsgMismatch, &kOnTransformChanged, {}},
    };
    const MessageHandler& handler = GetMessageHandler();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Object::ClassIDToString(c.classID) + " " + c.message->GetName());
        Object* object = Object::CreateByClassID(c.classID, 0, nullptr, kCreateObjectDefault);
        ASSERT_NE(object, nullptr);
        gHandlerReceived.clear();
        // The same int is sent whatever the message declares, so rows whose handler takes no
        // argument also show that a surplus value does no harm.
        MessageData data = MessageData::Int(7);
        SendMessageToObject(*object, *c.message, data);
        EXPECT_EQ(gHandlerReceived, c.received);
        // The callback bit must agree with delivery. For MsgScript it is set for OnLevelWasLoaded
        // although the script lacks the message, because HasMessageCallback knows the class and
        // not the object.
        EXPECT_EQ(handler.HasMessageCallback(c.classID, c.message->GetMessageID()), !c.received.empty());
        DeleteObject(object);
    }
    // Classes that registered nothing and inherit nothing handle nothing.
    for (int id = 0; id < handler.GetMessageCount(); ++id)
        EXPECT_FALSE(handler.HasMessageCallback(ClassID_TextAsset, id));
}

// Registers two wrong parameter types and a general handler on one class, then checks the reports
// and that neither message is delivered by any route.
TEST_F(MessageHandlerTest, ParameterMismatchIsReportedOncePerClassAndMessage)
{
    LogEntryCapture log;
    // Also on a script message: the general handler must not take it over.
    GameObject::RegisterAllMessagesHandler(ClassID_MsgMismatch, &NameOnlyHandler, nullptr);
    // Registered before OnJointBreak yet reported after it: the reports follow message ID order,
    // which is the order of the names.
    GameObject::RegisterMessageHandler(ClassID_MsgMismatch, kOnTransformChanged,
                                       &CallMessageMethod<&MsgMismatch::TransformChanged>, kMessageArgBool);
    GameObject::RegisterMessageHandler(ClassID_MsgMismatch, kOnJointBreak,
                                       &CallMessageMethod<&MsgMismatch::TransformChanged>, kMessageArgInt);
    GameObject::InitializeMessageHandlers();

    std::vector<std::string> reported;
    for (const auto& e : log.Entries())
    {
        EXPECT_EQ(e.mode, kLogModeError);
        EXPECT_EQ(e.file, "Runtime/BaseClasses/MessageHandler");
        reported.push_back(e.message);
    }
    // The handler's type comes first and the message's second. For OnJointBreak the handler says
    // int (100000) and the message float (100002).
    const std::vector<std::string> expected = {
        "The message: OnJointBreak in the class with classID: 186 uses a parameter type that is different "
        "from "
        "the message's parameter type: 100000 != 100002.",
        "The message: OnTransformChanged in the class with classID: 186 uses a parameter type that is "
        "different from "
        "the message's parameter type: 100001 != 100000.",
    };
    EXPECT_EQ(reported, expected);

    MsgMismatch* object = Make<MsgMismatch>();
    for (const MessageIdentifier* message : {&kOnTransformChanged, &kOnJointBreak})
    {
        MessageData data = MessageData::Int(1);
        SendMessageToObject(*object, *message, data);
    }
    // OnJointBreak goes to scripts, so the general handler would have left a
    // "General.OnJointBreak" line here if it had filled the gap.
    EXPECT_TRUE(gHandlerReceived.empty());
    // Other script messages still reach the general handler.
    MessageData quit;
    SendMessageToObject(*object, kOnApplicationQuit, quit);
    EXPECT_EQ(gHandlerReceived, std::vector<std::string>{"General.OnApplicationQuit"});
    DeleteObject(object);
}

// Compares WillHandleMessage, which looks at the object as well as its class, across the ways a
// message can be handled or not.
TEST_F(MessageHandlerTest, WillHandleAsksTheCheckOnlyForScriptMessagesOfTheGeneralHandler)
{
    RegisterTestHandlers();
    GameObject::InitializeMessageHandlers();
    MessageHandler& handler = GetMessageHandler();

    MsgScript* script = Make<MsgScript>();
    // One implemented name is enough to get both answers from the same class: true for
    // OnLevelWasLoaded and false for OnApplicationQuit.
    script->implemented = {"OnLevelWasLoaded"};
    MsgBase* base = Make<MsgBase>();

    struct Case
    {
        Object* receiver;
        const MessageIdentifier* message;
        bool expected;
    };
    const std::vector<Case> cases = {
        {base, &kOnTransformChanged, true},   // own handler
        {base, &kOnApplicationQuit, false},   // nothing
        {script, &kOnLevelWasLoaded, true},   // general handler, the script has it
        {script, &kOnApplicationQuit, false}, // general handler, the script lacks it
        {script, &kOnDidModifyMesh, false},   // not a script message
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message->GetName());
        EXPECT_EQ(handler.WillHandleMessage(c.receiver, c.receiver->GetClassID(), c.message->GetMessageID()),
                  c.expected);
    }
    // The check is asked with an empty argument.
    gLastCheckArgument = {-5, -5};
    // The answer is not used. The call is made for the argument that ScriptCanHandleMessage
    // records.
    handler.WillHandleMessage(script, ClassID_MsgScript, kOnLevelWasLoaded.GetMessageID());
    EXPECT_EQ(gLastCheckArgument.type, 0);
    EXPECT_EQ(gLastCheckArgument.value, 0);
    // Out of range asks nothing and answers false.
    EXPECT_FALSE(handler.WillHandleMessage(script, ClassID_MsgScript, -1));
    // The message ID is valid here and the class ID is not, the reverse of the line above, so each
    // range is tested alone.
    EXPECT_FALSE(handler.WillHandleMessage(script, 5000, kOnLevelWasLoaded.GetMessageID()));
    DeleteObject(script);
    DeleteObject(base);
}

// The message goes to a MsgDerived, so the replacement must also be what a derived class inherits.
// A single "replaced" line shows that the first handler does not run as well.
TEST_F(MessageHandlerTest, ASecondRegistrationReplacesTheFirst)
{
    RegisterTestHandlers();
    GameObject::RegisterMessageHandler(ClassID_MsgBase, kOnLayersChanged, &ReplacedHandler, kMessageArgNone);
    GameObject::InitializeMessageHandlers();
    MsgDerived* derived = Make<MsgDerived>();
    MessageData data;
    SendMessageToObject(*derived, kOnLayersChanged, data);
    EXPECT_EQ(gHandlerReceived, std::vector<std::string>{"replaced"});
    DeleteObject(derived);
}

TEST_F(MessageHandlerTest, ArgumentsReachMemberHandlersAsTheirParameterTypes)
{
    struct Seen
    {
        // A plain handler that reads the MessageData itself, next to the member method below,
        // which gets its argument converted by CallMessageMethod.
        static void Float(Object*, int, MessageData& d)
        {
            gHandlerReceived.push_back(std::to_string(d.GetFloat()));
        }
    };
    GameObject::RegisterMessageHandler(ClassID_MsgBase, kOnJointBreak, &Seen::Float, kMessageArgFloat);
    GameObject::RegisterMessageHandler(ClassID_MsgBase, kOnTransformChanged,
                                       &CallMessageMethod<&MsgBase::TransformChanged>, kMessageArgInt);
    GameObject::InitializeMessageHandlers();
    MsgBase* base = Make<MsgBase>();
    MessageData f = MessageData::Float(2.5f);
    SendMessageToObject(*base, kOnJointBreak, f);
    MessageData i = MessageData::Int(-3);
    SendMessageToObject(*base, kOnTransformChanged, i);
    // std::to_string prints a float with six decimals, hence "2.500000" for 2.5f. The negative int
    // shows that the sign is kept.
    EXPECT_EQ(gHandlerReceived, (std::vector<std::string>{"2.500000", "Base.TransformChanged -3"}));

    // Bool and object arguments are converted directly, without sending a message.
    EXPECT_EQ(MessageArgumentAs<bool>(MessageData::Bool(true)), true);
    EXPECT_EQ(MessageArgumentAs<Object*>(MessageData::ObjectArgument(base, kMessageArgComponent)), base);
    DeleteObject(base);
}

// The per-class bit decides whether a message is delivered at all, while the handler found in the
// tables decides what is called. This test changes the bit and leaves the handlers alone.
TEST_F(MessageHandlerTest, SwitchingAClassBitByHand)
{
    RegisterTestHandlers();
    GameObject::InitializeMessageHandlers();
    MessageHandler& handler = GetMessageHandler();
    MsgBase* base = Make<MsgBase>();
    const int id = kOnTransformChanged.GetMessageID();

    // Clearing the bit does not remove the handler: setting it again below restores delivery
    // without a new registration.
    handler.SetMessageHandledByClass(ClassID_MsgBase, id, false);
    MessageData data = MessageData::Int(1);
    SendMessageToObject(*base, kOnTransformChanged, data);
    EXPECT_TRUE(gHandlerReceived.empty());
    handler.SetMessageHandledByClass(ClassID_MsgBase, id, true);
    SendMessageToObject(*base, kOnTransformChanged, data);
    EXPECT_EQ(gHandlerReceived.size(), 1u);

    // Switched on for a class without any handler: delivery finds nothing to call.
    handler.SetMessageHandledByClass(ClassID_TextAsset, id, true);
    // HasMessageCallback reports the bit, so it answers true here although there is no handler
    // behind it.
    EXPECT_TRUE(handler.HasMessageCallback(ClassID_TextAsset, id));
    Object* text = CreateObjectFromCode(ClassID_TextAsset);
    SendMessageToObject(*text, kOnTransformChanged, data);
    // Still the one line from MsgBase, so the send to the text object called nothing.
    EXPECT_EQ(gHandlerReceived.size(), 1u);
    // Out of range is ignored.
    handler.SetMessageHandledByClass(-1, id, true);
    handler.SetMessageHandledByClass(ClassID_MsgBase, 9999, true);
    DeleteObject(text);
    DeleteObject(base);
}

TEST_F(MessageHandlerTest, BadRegistrationsAndUnnumberedMessagesAreHarmless)
{
    LogEntryCapture log;
    // Created after SetUp has numbered the messages, so it has no number when it is registered and
    // sent.
    MessageIdentifier unnumbered("OnNeverNumbered");
    GameObject::RegisterMessageHandler(ClassID_MsgBase, unnumbered, &ReplacedHandler, 0);
    ASSERT_NE(log.Find("OnNeverNumbered was registered for class ID 181 before the messages were numbered"),
              nullptr);
    GameObject::RegisterMessageHandler(-4, kOnLayersChanged, &ReplacedHandler, 0);
    GameObject::RegisterAllMessagesHandler(100000, &ReplacedHandler, nullptr);
    EXPECT_NE(log.Find("class ID -4: it is out of range"), nullptr);
    EXPECT_NE(log.Find("class ID 100000: it is out of range"), nullptr);
    // A class ID without a class record keeps its table but merges nothing.
    GameObject::RegisterMessageHandler(150, kOnLayersChanged, &ReplacedHandler, 0);
    GameObject::InitializeMessageHandlers();

    MsgBase* base = Make<MsgBase>();
    MessageData data;
    SendMessageToObject(*base, unnumbered, data);
    SendMessageToObject(*base, kOnLayersChanged, data);
    // None of the registrations above was a valid one for MsgBase, so both sends, including the
    // one with the unnumbered message, must pass without a call.
    EXPECT_TRUE(gHandlerReceived.empty());
    DeleteObject(base);
}

// A plain TEST without the fixture, using a local MessageHandler, so neither the setup above nor
// the state behind GetMessageHandler plays a part. The null receivers show that with no classes in
// the table the calls return before they use the object.
TEST(MessageHandlerBeforeStartTest, NothingIsHandledBeforeTheTablesAreBuilt)
{
    // A handler as the process has it before start-up builds the tables.
    MessageHandler handler;
    EXPECT_EQ(handler.GetClassCount(), 0);
    EXPECT_FALSE(handler.HasMessageCallback(0, 0));
    MessageData data;
    handler.HandleMessage(nullptr, 1, 0, data);
    EXPECT_FALSE(handler.WillHandleMessage(nullptr, 1, 0));
}
