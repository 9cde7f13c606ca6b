/*
 * Keeps a list of pointers to live message records and derives the message numbering from it. A
 * record built from a name adds itself to the list and takes itself out when destroyed, while
 * copies stay off it. Numbering takes two steps that a caller combines: GetSortedMessages yields
 * one copy per name in byte order, and AssignMessageIDToRecords writes the chosen number into the
 * records of that name and set. Because the order comes from the names, the numbers don't depend
 * on the order in which static records are constructed.
 */
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* kMessageIdentifierSource = "Runtime/BaseClasses/MessageIdentifier";

// Created by the first record that registers, whichever source file it is in;
// a plain pointer so that it is usable before any constructor has run.
std::vector<MessageIdentifier*>* gRegisteredMessages = nullptr;

bool SameText(const char* a, const char* b)
{
    // strcmp needs two real strings, so null is settled first. Null matches only null: a missing
    // type name and an empty one count as different.
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}

void ReportConflict(const std::string& message)
{
    // __LINE__ expands here, so every conflict carries the same source line and only the text
    // tells them apart.
    LogMessageString(message, 0, kMessageIdentifierSource, __LINE__, kLogModeError);
}
} // namespace

MessageIdentifier::MessageIdentifier()
    : m_Name(""), m_ScriptParameterName(nullptr), m_ParameterClassID(kMessageArgNone), m_Options(kNoOptions)
{
}

// The record keeps the name pointer without copying the text, so the characters must outlive the
// record, as string literals do. A null name becomes an empty string, so m_Name can be turned into
// a std::string without a check.
MessageIdentifier::MessageIdentifier(const char* name, int options, int parameterClassID,
                                     const char* scriptParameterName)
    : m_Name(name != nullptr ? name : ""), m_ScriptParameterName(scriptParameterName),
      m_ParameterClassID(parameterClassID), m_Options(options), m_Registered(true)
{
    if (gRegisteredMessages == nullptr)
        gRegisteredMessages = new std::vector<MessageIdentifier*>();
    gRegisteredMessages->push_back(this);
}

// GetSortedMessages copies records while it iterates over the registry; if a copy registered
// itself, push_back could reallocate the vector under that loop. The copy does take over the
// current message ID.
MessageIdentifier::MessageIdentifier(const MessageIdentifier& other)
    : m_Name(other.m_Name), m_ScriptParameterName(other.m_ScriptParameterName),
      m_MessageID(other.m_MessageID), m_ParameterClassID(other.m_ParameterClassID),
      m_Options(other.m_Options), m_Registered(false)
{
}

MessageIdentifier& MessageIdentifier::operator=(const MessageIdentifier& other)
{
    // The registration belongs to the object, not to its value.
    m_Name = other.m_Name;
    m_ScriptParameterName = other.m_ScriptParameterName;
    m_MessageID = other.m_MessageID;
    m_ParameterClassID = other.m_ParameterClassID;
    m_Options = other.m_Options;
    // m_Registered keeps its value so that the destructor still knows whether this address is in
    // the list; taking false from a copy would leave a dangling pointer behind.
    return *this;
}

MessageIdentifier::~MessageIdentifier()
{
    if (!m_Registered || gRegisteredMessages == nullptr)
        return;
    auto& list = *gRegisteredMessages;
    // The remaining pointers keep their relative order, which decides whose definition of a name
    // counts as the first.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

bool MessageIdentifier::NameLess::operator()(const std::string& a, const std::string& b) const
{
    // std::string compares through char_traits<char>, which compares as
    // unsigned char: byte order, shorter prefix first.
    return a.compare(b) < 0;
}

// Returns the live list, so constructing or destroying a registered record while iterating over it
// invalidates the iterators.
const std::vector<MessageIdentifier*>& MessageIdentifier::GetRegisteredMessages()
{
    static const std::vector<MessageIdentifier*> kEmpty;
    return gRegisteredMessages != nullptr ? *gRegisteredMessages : kEmpty;
}

MessageIdentifier::SortedMessages MessageIdentifier::GetSortedMessages(bool notificationSet)
{
    SortedMessages sorted;
    for (const MessageIdentifier* record : GetRegisteredMessages())
    {
        // Filtering comes first, so a name used for both a message and a notification gives one
        // entry in each set and no conflict report.
        if (record->IsNotification() != notificationSet)
            continue;
        // Copies the record only when the name is new; a repeat yields the existing entry, against
        // which it is compared below.
        auto [it, inserted] = sorted.try_emplace(record->m_Name, *record);
        if (inserted)
            continue;
        const MessageIdentifier& first = it->second;
        const std::string conflict =
            std::string("There are conflicting definitions of the message: ") + record->m_Name +
            ". The parameter of one message has to be the same across all definitions "
            "of that message.";
        // Argument type and type name are tested separately, so a record that differs in both logs
        // the same text twice.
        if (first.m_ParameterClassID != record->m_ParameterClassID)
            ReportConflict(conflict);
        if (!SameText(first.m_ScriptParameterName, record->m_ScriptParameterName))
            ReportConflict(conflict);
        if (first.m_Options != record->m_Options)
            ReportConflict(std::string("There are conflicting options of the message: ") + record->m_Name);
    }
    return sorted;
}

// Writes to the registered originals, since the sorted map holds only copies. Several records may
// share the name, so the loop doesn't stop at the first match; a name without a record changes
// nothing.
void MessageIdentifier::AssignMessageIDToRecords(const std::string& name, int messageID, bool notificationSet)
{
    for (MessageIdentifier* record : GetRegisteredMessages())
    {
        if (record->IsNotification() == notificationSet && name == record->m_Name)
            record->m_MessageID = messageID;
    }
}

// ---------------------------------------------------------------------------
// The engine's messages. Defined here, in the registry's own source file, so
// that they are linked whenever messages are numbered. Other source files may
// declare the same names again with the same fields.

namespace
{
constexpr int kScripts = MessageIdentifier::kSendToScripts;
// The two bits combine to 1 | 4 = 5, and HasOption can still test each one alone.
constexpr int kScriptsWhileEnabled =
    MessageIdentifier::kSendToScripts | MessageIdentifier::kDontSendToDisabled;
} // namespace

MessageIdentifier kForceRecreateCollider("ForceRecreateCollider");
MessageIdentifier kOnApplicationFocus("OnApplicationFocus", kScripts, kMessageArgBool);
MessageIdentifier kOnApplicationPause("OnApplicationPause", kScripts, kMessageArgBool);
MessageIdentifier kOnApplicationQuit("OnApplicationQuit", kScripts);
MessageIdentifier kOnBecameInvisible("OnBecameInvisible", kScripts);
MessageIdentifier kOnBecameVisible("OnBecameVisible", kScripts);
MessageIdentifier kOnCollisionEnter("OnCollisionEnter", kScripts, kMessageArgCollision);
MessageIdentifier kOnCollisionExit("OnCollisionExit", kScripts, kMessageArgCollision);
MessageIdentifier kOnCollisionStay("OnCollisionStay", kScripts, kMessageArgCollision);
MessageIdentifier kOnConnectedToServer("OnConnectedToServer", kScripts);
MessageIdentifier kOnControllerColliderHit("OnControllerColliderHit", kScripts, kMessageArgManagedObject);
MessageIdentifier kOnDidAddComponent("OnDidAddComponent", MessageIdentifier::kNoOptions,
                                     kMessageArgComponent);
MessageIdentifier kOnDidModifyMesh("OnDidModifyMesh");
MessageIdentifier kOnDidModifyMeshBounds("OnDidModifyMeshBounds");
MessageIdentifier kOnDidModifyMeshDelete("OnDidModifyMeshDelete");
MessageIdentifier kOnDidModifyMeshValidity("OnDidModifyMeshValidity");
MessageIdentifier kOnDidRemoveComponent("OnDidRemoveComponent", MessageIdentifier::kNoOptions,
                                        kMessageArgComponent);
MessageIdentifier kOnDisconnectedFromMasterServer("OnDisconnectedFromMasterServer", kScripts, kMessageArgInt,
                                                  "NetworkDisconnection");
MessageIdentifier kOnDisconnectedFromServer("OnDisconnectedFromServer", kScripts, kMessageArgInt,
                                            "NetworkDisconnection");
MessageIdentifier kOnFailedToConnect("OnFailedToConnect", kScripts, kMessageArgInt, "NetworkConnectionError");
MessageIdentifier kOnFailedToConnectToMasterServer("OnFailedToConnectToMasterServer", kScripts,
                                                   kMessageArgInt, "NetworkConnectionError");
MessageIdentifier kOnJointBreak("OnJointBreak", kScripts, kMessageArgFloat);
MessageIdentifier kOnLayersChanged("OnLayersChanged");
MessageIdentifier kOnLevelWasLoaded("OnLevelWasLoaded", kScripts, kMessageArgInt);
MessageIdentifier kOnMasterServerEvent("OnMasterServerEvent", kScripts, kMessageArgInt, "MasterServerEvent");
MessageIdentifier kOnParticleCollision("OnParticleCollision", kScripts, kMessageArgGameObject);
MessageIdentifier kOnPlayerConnected("OnPlayerConnected", kScripts, kMessageArgInt, "NetworkPlayer");
MessageIdentifier kOnPlayerDisconnected("OnPlayerDisconnected", kScripts, kMessageArgInt, "NetworkPlayer");
MessageIdentifier kOnPostRender("OnPostRender", kScriptsWhileEnabled);
MessageIdentifier kOnPreCull("OnPreCull", kScriptsWhileEnabled);
MessageIdentifier kOnPreRender("OnPreRender", kScriptsWhileEnabled);
MessageIdentifier kOnServerInitialized("OnServerInitialized", kScripts, kMessageArgInt, "NetworkPlayer");
MessageIdentifier kOnTransformChanged("OnTransformChanged", MessageIdentifier::kNoOptions, kMessageArgInt);
MessageIdentifier kOnTriggerEnter("OnTriggerEnter", kScripts, kMessageArgCollider);
MessageIdentifier kOnTriggerExit("OnTriggerExit", kScripts, kMessageArgCollider);
MessageIdentifier kOnTriggerStay("OnTriggerStay", kScripts, kMessageArgCollider);
MessageIdentifier kOnWillRenderObject("OnWillRenderObject", kScriptsWhileEnabled);
MessageIdentifier kShiftLightmapIndex("ShiftLightmapIndex", kScripts, kMessageArgInt);

// The flag puts this record in the notification set, which is numbered from 0 separately, so its
// ID may equal that of a message.
MessageIdentifier kOnDestroyedComponent("OnDestroyedComponent", MessageIdentifier::kUseNotificationManager);
