/*
 * Turns a managed class named by three stored strings into tables of callable methods. Awaken on
 * the main thread, or PrepareOnLoadingThread in the background, reaches Rebuild, which resolves
 * the class and hands it to BuildMethodCache. That step classifies the class, collects its
 * instance methods by name, then runs each candidate through a signature check before putting it
 * in a slot. The method cache and entry point cache share one index, so they have to be sized and
 * filled together. A failed check logs an error against the script or, for the paired Start and
 * Main slots, stays silent in one of the two.
 */
#include "Runtime/Mono/MonoScript.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Threads/ThreadUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// Indexed by ScriptMethodSlot, so the order has to match that enum. Start and Main appear twice on
// purpose: indices 4 and 5 are the plain forms, 10 and 11 the forms that may be coroutines.
// BuildMethodCache looks the same name up for both slots and CheckFixedSlot decides which of them
// keep the method.
const char* const kFixedSlotNames[kScriptMessageSlotBase] = {"Update",
                                                             "LateUpdate",
                                                             "FixedUpdate",
                                                             "Awake",
                                                             "Start",
                                                             "Main",
                                                             "OnRenderObject",
                                                             "OnEnable",
                                                             "OnDisable",
                                                             "OnDisableINTERNAL",
                                                             "Start",
                                                             "Main",
                                                             "OnRenderImage",
                                                             "OnDrawGizmos",
                                                             "OnGUI",
                                                             "OnValidate",
                                                             "OnSerializeNetworkView",
                                                             "OnNetworkInstantiate",
                                                             "OnDestroy"};

MonoMethodSignature* SignatureOf(MonoMethod* method)
{
    return mono_method_signature(method);
}

// Gives the type of the parameter at a zero-based index, or null when the signature is missing or
// has too few parameters. The runtime's iterator only steps forward, so index 1 takes two calls
// and keeps the second result.
MonoType* ParameterType(MonoMethod* method, int index)
{
    MonoMethodSignature* signature = SignatureOf(method);
    void* iter = nullptr;
    MonoType* type = nullptr;
    for (int i = 0; i <= index; ++i)
        type = signature ? mono_signature_get_params(signature, &iter) : nullptr;
    return type;
}

MonoClass* ParameterClass(MonoMethod* method, int index)
{
    MonoType* type = ParameterType(method, index);
    return type ? mono_class_from_mono_type(type) : nullptr;
}

// Compares for the exact IEnumerator class. A method declared to return a class that implements
// IEnumerator does not count as a coroutine here.
bool ReturnsEnumerator(MonoMethod* method)
{
    MonoMethodSignature* signature = SignatureOf(method);
    MonoType* type = signature ? mono_signature_get_return_type(signature) : nullptr;
    MonoClass* enumerator = GetCommonMonoClasses().iEnumerator;
    return type != nullptr && enumerator != nullptr && mono_class_from_mono_type(type) == enumerator;
}

// A parameter of class P takes an argument of class E when P is System.Object
// or E is P or derives from it.
bool ParameterAccepts(MonoClass* parameter, MonoClass* expected)
{
    if (parameter == nullptr)
        return false;
    if (parameter == mono_get_object_class())
        return true;
    // The argument order matters: the value passed is the expected class, so the parameter may be
    // that class or one of its bases, not a more derived one. Interfaces do not count. With a null
    // expected class, System.Object is the one parameter type still accepted.
    return expected != nullptr && MonoClassIsSubclassOf(expected, parameter, false);
}

std::string ClassNameOrEmpty(MonoClass* klass)
{
    return klass ? mono_class_get_name(klass) : "";
}

// The name a report gives for what a message of that argument kind carries.
std::string ArgumentKindName(int kind)
{
    // The kind is either one of the special argument markers or a native class ID, so whatever is
    // not a listed primitive is looked up as a class ID.
    switch (kind)
    {
    case kMessageArgInt:
        return "int";
    case kMessageArgBool:
        return "bool";
    case kMessageArgFloat:
        return "float";
    default:
        return Object::ClassIDToString(kind);
    }
}

bool IsStatic(MonoMethod* method)
{
    return IsMonoMethodStatic(method);
}
} // namespace

MonoScript::MonoScript(BaseAllocator* allocator, ObjectCreationMode mode) : TextAsset(allocator, mode) {}

MonoScript::~MonoScript()
{
    std::vector<Object*> behaviours;
    // Behaviours are matched by the script's instance ID, and those without a managed instance are
    // passed over because there is nothing to release.
    Object::FindObjectsOfType(ClassID_MonoBehaviour, &behaviours);
    for (Object* object : behaviours)
    {
        auto* behaviour = static_cast<MonoBehaviour*>(object);
        if (behaviour->GetScriptInstanceID() != GetInstanceID() || behaviour->GetInstance() == nullptr)
            continue;
        // Pending calls go first, so that none is left aimed at a behaviour whose managed instance
        // has just been released.
        if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
            calls->CancelAllCalls(behaviour);
        behaviour->ReleaseMonoInstance();
    }
}

void MonoScript::Init(const std::string& className, const std::string& nameSpace,
                      const std::string& assemblyName, bool isEditorScript)
{
    // Stores the names and nothing else. The class, state and caches keep their previous values
    // until Rebuild runs.
    m_ClassName = className;
    m_Namespace = nameSpace;
    m_AssemblyName = assemblyName;
    m_IsEditorScript = isEditorScript;
}

void MonoScript::Awaken(AwakenMode mode)
{
    Super::Awaken(mode);
    // An ordinary awakening looks the class up again even if that was done before. After a
    // threaded load the result of PrepareOnLoadingThread is kept, and Rebuild runs here only if
    // that step never took place.
    if ((mode & kAwakenLoadedThreaded) == 0 || m_ScriptState == kScriptNotLookedUp)
        Rebuild();
}

void MonoScript::PrepareOnLoadingThread()
{
    if (m_ScriptState != kScriptNotLookedUp)
        return;
    // A thread has to be attached to the runtime before it may call into it, and Rebuild does so
    // at once.
    if (!CurrentThreadIsMainThread())
        AttachCurrentThreadToMonoRuntime();
    Rebuild();
}

bool MonoScript::Rebuild()
{
    MonoManager* manager = GetMonoManagerPtr();
    // Without a manager the class is null, which still goes through BuildMethodCache so that old
    // tables are emptied and the state becomes kScriptClassNotFound.
    MonoClass* klass =
        manager ? manager->GetMonoClassInAssembly(m_ClassName.c_str(), m_Namespace.c_str(), m_AssemblyName)
                : nullptr;
    return BuildMethodCache(klass);
}

MonoMethod* MonoScript::FindMethod(const char* name) const
{
    // The null name has to be caught here because the map lookup builds a std::string from it.
    if (m_Class == nullptr || name == nullptr)
        return nullptr;
    auto it = m_MethodMap.find(name);
    return it != m_MethodMap.end() ? it->second : nullptr;
}

void MonoScript::ReportSignatureError(const std::string& text) const
{
    MonoManager* manager = GetMonoManagerPtr();
    LogMessageString(text, 0, "", 0, kLogModeScriptError, GetInstanceID(),
                     manager ? manager->GetInstanceID() : 0);
}

bool MonoScript::BuildMethodCache(MonoClass* klass)
{
    // Everything is emptied before the first early return, so a failed rebuild cannot leave method
    // pointers of an earlier class behind.
    m_MethodCache.clear();
    m_EntryPointCache.clear();
    m_MethodMap.clear();
    m_Class = nullptr;

    if (klass == nullptr)
    {
        m_ScriptState = kScriptClassNotFound;
        return false;
    }
    // Set before the remaining checks, so GetClass also returns an abstract class or one of the
    // wrong kind. Callers that want to instantiate have to test the state, not the pointer.
    m_Class = klass;
    if ((mono_class_get_flags(klass) & kMonoTypeAttributeAbstract) != 0)
    {
        m_ScriptState = kScriptClassAbstract;
        return false;
    }

    const CommonMonoClasses& common = GetCommonMonoClasses();
    if (common.monoBehaviour != nullptr && MonoClassIsSubclassOf(klass, common.monoBehaviour, false))
        m_ScriptState = kScriptBehaviour;
    else if (common.scriptableObject != nullptr &&
             MonoClassIsSubclassOf(klass, common.scriptableObject, false))
        m_ScriptState = kScriptScriptableObject;
    else
    {
        m_ScriptState = kScriptWrongKind;
        return false;
    }
    // An editor script passes only as a ScriptableObject and moves from state 1 to 3. An editor
    // script deriving from MonoBehaviour goes from state 0 to kScriptWrongKind.
    if (m_IsEditorScript)
    {
        if (m_ScriptState != kScriptScriptableObject)
        {
            m_ScriptState = kScriptWrongKind;
            return false;
        }
        m_ScriptState = kScriptEditorScriptableObject;
    }

    // Derived methods hide same-named ones of their bases; the engine's own
    // MonoBehaviour and its bases are not the script's.
    for (MonoClass* c = klass; c != nullptr && c != common.monoBehaviour; c = mono_class_get_parent(c))
    {
        // The walk runs from derived to base and emplace keeps the first entry of a name, so if a
        // class and its base both declare Update, the derived one stays. Among overloads in one
        // class, the first the runtime lists wins. Static methods are skipped before insertion and
        // therefore do not hide an instance method of a base.
        void* iter = nullptr;
        while (MonoMethod* method = mono_class_get_methods(c, &iter))
        {
            if (!IsStatic(method))
                m_MethodMap.emplace(mono_method_get_name(method), method);
        }
    }

    const int messageCount = GetMessageHandler().GetMessageCount();
    // Message IDs follow the fixed slots: with 40 messages there are 59 slots, message 0 sits in
    // slot 19 and message 39 in slot 58.
    const std::size_t size = static_cast<std::size_t>(kScriptMessageSlotBase + messageCount);
    m_MethodCache.assign(size, nullptr);
    m_EntryPointCache.assign(size, nullptr);

    MonoDomain* domain = mono_domain_get();
    for (int slot = 0; slot < kScriptMessageSlotBase; ++slot)
    {
        // A name the class lacks arrives as null and comes back as null, so absent callbacks need
        // no separate branch.
        MonoMethod* method = CheckFixedSlot(slot, kFixedSlotNames[slot], FindMethod(kFixedSlotNames[slot]));
        m_MethodCache[static_cast<std::size_t>(slot)] = method;
        m_EntryPointCache[static_cast<std::size_t>(slot)] = LookupAOTMethodCode(domain, method);
    }
    const MessageHandler& messages = GetMessageHandler();
    for (int messageID = 0; messageID < messageCount; ++messageID)
    {
        const MessageIdentifier& message = messages.MessageIDToMessageIdentifier(messageID);
        // Messages not meant for scripts keep their slot, empty, so that slot numbers stay equal
        // to the base plus the message ID.
        if (!message.HasOption(MessageIdentifier::kSendToScripts))
            continue;
        MonoMethod* method = FindMethod(message.GetName());
        if (method == nullptr || !CheckMessageMethod(messageID, method))
            continue;
        const std::size_t slot = static_cast<std::size_t>(kScriptMessageSlotBase + messageID);
        m_MethodCache[slot] = method;
        m_EntryPointCache[slot] = LookupAOTMethodCode(domain, method);
    }
    return true;
}

// Returns the method if the engine can call it from this slot, otherwise null. Slots with
// arguments are settled inside the switch; the rest must take no parameters and then go through
// the coroutine test.
MonoMethod* MonoScript::CheckFixedSlot(int slot, const char* name, MonoMethod* method) const
{
    if (method == nullptr)
        return nullptr;
    const CommonMonoClasses& common = GetCommonMonoClasses();
    switch (slot)
    {
    case kScriptOnSerializeNetworkView:
        // Both a one-parameter and a two-parameter form are allowed. Any other count goes to the
        // two-parameter check, which reports it.
        if (GetMonoMethodParameterCount(method) == 1)
            return CheckOneParameter(method, common.bitStream) ? method : nullptr;
        return CheckTwoParameters(method, common.bitStream, common.networkMessageInfo) ? method : nullptr;
    case kScriptOnNetworkInstantiate:
        return CheckOneParameter(method, common.networkMessageInfo) ? method : nullptr;
    case kScriptOnRenderImage:
        return CheckTwoParameters(method, common.renderTexture, common.renderTexture) ? method : nullptr;
    default:
        break;
    }
    // For Start(int), slot kScriptStart logs the error and slot kScriptStartAny drops the method
    // silently, so the user sees one message.
    if (GetMonoMethodParameterCount(method) != 0)
    {
        // Start and Main are checked for two slots; the first reports.
        if (slot == kScriptStartAny || slot == kScriptMainAny)
            return nullptr;
        ReportSignatureError(std::string("Script error: ") + name + "() can not take parameters.");
        return nullptr;
    }
    // A coroutine Start is refused quietly for slot 4 and kept in slot 10. A plain Start passes
    // both slots, so slot 10 holds either form while slot 4 holds a method only if it is not a
    // coroutine.
    if (ReturnsEnumerator(method))
    {
        if (slot == kScriptStart || slot == kScriptMain)
            return nullptr;
        if (slot == kScriptStartAny || slot == kScriptMainAny)
            return method;
        ReportSignatureError(std::string("Script error: ") + name + "() can not be a coroutine.");
        return nullptr;
    }
    return method;
}

// The count is tested before the type, so the class comparison reads a parameter that exists and
// each failure gives one report.
bool MonoScript::CheckOneParameter(MonoMethod* method, MonoClass* expected) const
{
    const char* name = mono_method_get_name(method);
    if (GetMonoMethodParameterCount(method) != 1)
    {
        ReportSignatureError(Format("Script error: %s.\n", name) +
                             "The function must have exactly 1 parameter.\nThe function will be ignored.");
        return false;
    }
    if (ParameterAccepts(ParameterClass(method, 0), expected))
        return true;
    ReportSignatureError(Format("Script error: %s.\n", name) + "The function parameter has to be of type: " +
                         ClassNameOrEmpty(expected) + "\nThe function will be ignored.");
    return false;
}

// Both parameters have to fit, in order. Swapping the two types fails unless each also accepts the
// other's argument, as System.Object does.
bool MonoScript::CheckTwoParameters(MonoMethod* method, MonoClass* expected1, MonoClass* expected2) const
{
    const char* name = mono_method_get_name(method);
    if (GetMonoMethodParameterCount(method) != 2)
    {
        ReportSignatureError(Format("Script error: %s.\n", name) +
                             "The function must have exactly 2 parameters.\nThe function will be ignored.");
        return false;
    }
    if (ParameterAccepts(ParameterClass(method, 0), expected1) &&
        ParameterAccepts(ParameterClass(method, 1), expected2))
        return true;
    ReportSignatureError(Format("Script error: %s.\n", name) +
                         "The function parameters have to of type: " + ClassNameOrEmpty(expected1) + " and " +
                         ClassNameOrEmpty(expected2) + "\nThe function will be ignored.");
    return false;
}

// Decides whether a method can receive a message, from the cheapest test to the most specific.
// Each refusal logs exactly one error naming the message.
bool MonoScript::CheckMessageMethod(int messageID, MonoMethod* method) const
{
    const MessageIdentifier& message = GetMessageHandler().MessageIDToMessageIdentifier(messageID);
    const std::string head = std::string("Script error: ") + message.GetName() + "\n";
    const char* tail = "The message will be ignored.";
    const int parameterCount = GetMonoMethodParameterCount(method);
    if (parameterCount > 1)
    {
        ReportSignatureError(head + "The message must have 0 or 1 parameters.\n" + tail);
        return false;
    }
    // A method may leave out the argument, whatever kind the message carries.
    if (parameterCount == 0)
        return true;
    const int kind = message.GetParameterClassID();
    if (kind == kMessageArgNone)
    {
        ReportSignatureError(head + "The message may not have any parameters.\n" + tail);
        return false;
    }

    MonoClass* parameter = ParameterClass(method, 0);
    std::string expectedName;
    bool primitiveRule = false;
    // A message can name its managed parameter type directly. The match is by identical class, so
    // a base class of that type gets no acceptance here and has to pass the later tests.
    if (const char* typeName = message.GetScriptParameterName())
    {
        MonoManager* manager = GetMonoManagerPtr();
        MonoImage* engine = manager ? manager->GetEngineImage() : nullptr;
        if (engine != nullptr && parameter != nullptr &&
            mono_class_from_name(engine, "QueltEngine", typeName) == parameter)
            return true;
    }
    // For kind -1 there is no class ID to compare with, so the object tests below are skipped and
    // the name is kept for the report.
    if (kind == -1)
    {
        const char* typeName = message.GetScriptParameterName();
        expectedName = typeName ? typeName : "";
        primitiveRule = true;
    }
    if (!primitiveRule)
    {
        if (parameter == mono_get_object_class())
            return true;
        // The parameter may be a base of what the message carries: its class ID is resolved first,
        // then the message's kind is tested for deriving from it. A type without a native class,
        // such as int, gives -1 and falls through to the tests below.
        const int parameterClassID = GetClassIDOfMonoClass(parameter);
        if (parameterClassID != -1 && Object::IsDerivedFromClassID(kind, parameterClassID))
            return true;
        if (kind == kMessageArgCollision)
        {
            MonoClass* collision = GetCommonMonoClasses().collision;
            if (collision != nullptr && parameter == collision)
                return true;
            expectedName = "Collision";
        }
        else if (kind == kMessageArgManagedObject)
            return true;
        else
            expectedName = ArgumentKindName(kind);
    }

    // Primitives are matched by exact element type. For an int message, an int parameter passes
    // while long or an enum is refused; for a float message, double is refused. The expected name
    // may already be set at this point, as it is used only if this test fails.
    MonoType* type = ParameterType(method, 0);
    const int typeKind = type ? mono_type_get_type(type) : 0;
    if ((typeKind == MONO_TYPE_BOOLEAN && kind == kMessageArgBool) ||
        (typeKind == MONO_TYPE_I4 && kind == kMessageArgInt) ||
        (typeKind == MONO_TYPE_R4 && kind == kMessageArgFloat))
        return true;
    ReportSignatureError(head + "This message parameter has to be of type: " + expectedName + "\n" + tail);
    return false;
}

// The stored flags of the three names (strings are aligned to 4 bytes).
constexpr TransferMetaFlags kScriptNameFlags = 0x10;

// The names and the editor flag are stored; the class, state and caches are not. A freshly loaded
// script therefore starts as kScriptNotLookedUp and has no methods until Awaken or
// PrepareOnLoadingThread runs.
template <class TransferFunction> void MonoScript::Transfer(TransferFunction& transfer)
{
    // The text of the asset is not part of a script's stored form.
    NamedObject::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_ClassName, "m_ClassName", kScriptNameFlags);
    transfer.Transfer(m_Namespace, "m_Namespace", kScriptNameFlags);
    transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptNameFlags);
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kTransferInternalField);
}

IMPLEMENT_CLASS(MonoScript)
IMPLEMENT_OBJECT_SERIALIZE(MonoScript)
