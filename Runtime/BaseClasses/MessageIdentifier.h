#pragma once
// Message identifiers: the named events engine code sends to components
// ("OnTransformChanged", "OnCollisionEnter", ...). Each is a static record
// that registers itself when constructed; start-up numbers the records by
// name (MessageHandler::InitializeMessageIdentifiers) and the number indexes
// the per-class handler tables and the scripts' method tables.
//
// Declaring a message of your own (several files may declare the same name,
// as long as every field agrees):
//   // MyThing.cpp
//   static MessageIdentifier kOnSomethingHappened("OnSomethingHappened",
//                                                 MessageIdentifier::kSendToScripts, kMessageArgInt);
// The engine's own messages are declared below and defined in
// MessageIdentifier.cpp, so they are present whenever the registry is linked.

#include <map>
#include <string>
#include <vector>

// What a message carries. Objects are named by the class ID of their class;
// the values that are not objects have these pseudo class IDs.
enum MessageArgumentClassID
{
    kMessageArgNone = 0,
    kMessageArgGameObject = 1,
    kMessageArgComponent = 2,
    kMessageArgCollider = 56,
    kMessageArgInt = 100000,
    kMessageArgBool = 100001,
    kMessageArgFloat = 100002,
    kMessageArgManagedObject = 100003,
    kMessageArgCollision = 100004,
};

class MessageIdentifier
{
public:
    enum Options
    {
        kNoOptions = 0,
        // Script behaviours receive it through their general handler.
        kSendToScripts = 1,
        // A notification: numbered in the notification set, never sent as a message.
        kUseNotificationManager = 2,
        // Script behaviours receive it only while enabled.
        kDontSendToDisabled = 4,
    };

    // An empty record ("", no argument, no options); not registered.
    MessageIdentifier();
    // Registers the record (message ID -1 until numbered).
    MessageIdentifier(const char* name, int options = kNoOptions, int parameterClassID = kMessageArgNone,
                      const char* scriptParameterName = nullptr);
    // Copies are plain values and are not registered.
    MessageIdentifier(const MessageIdentifier& other);
    MessageIdentifier& operator=(const MessageIdentifier& other);
    // A registered record leaves the registry (static records live to the
    // end of the process, and so does the registry: the engine may start
    // again after a clean-up; records made for a while, as in tests, must not
    // stay behind as dangling entries).
    ~MessageIdentifier();

    const char* GetName() const { return m_Name; }
    // The managed value type the argument stands for ("NetworkPlayer"), or nullptr.
    const char* GetScriptParameterName() const { return m_ScriptParameterName; }
    int GetMessageID() const { return m_MessageID; }
    int GetParameterClassID() const { return m_ParameterClassID; }
    int GetOptions() const { return m_Options; }
    bool HasOption(int option) const { return (m_Options & option) != 0; }
    bool IsNotification() const { return HasOption(kUseNotificationManager); }

    // Written only by numbering.
    void SetMessageID(int messageID) { m_MessageID = messageID; }

    // Names compare as byte strings (unsigned bytes, a shorter prefix first).
    struct NameLess
    {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    using SortedMessages = std::map<std::string, MessageIdentifier, NameLess>;

    // Every registered record in registration order (empty before the first).
    static const std::vector<MessageIdentifier*>& GetRegisteredMessages();
    // The records of one set (notifications or messages), one copy per name in
    // name order. A name defined again with another argument, argument type
    // name or options is reported; the first definition stays in force.
    static SortedMessages GetSortedMessages(bool notificationSet);
    // Writes messageID into every registered record of that name and set.
    static void AssignMessageIDToRecords(const std::string& name, int messageID, bool notificationSet);

private:
    const char* m_Name;
    const char* m_ScriptParameterName;
    int m_MessageID = -1;
    int m_ParameterClassID;
    int m_Options;
    bool m_Registered = false;
};

// The engine's messages, named after the message.
extern MessageIdentifier kForceRecreateCollider;
extern MessageIdentifier kOnApplicationFocus;
extern MessageIdentifier kOnApplicationPause;
extern MessageIdentifier kOnApplicationQuit;
extern MessageIdentifier kOnBecameInvisible;
extern MessageIdentifier kOnBecameVisible;
extern MessageIdentifier kOnCollisionEnter;
extern MessageIdentifier kOnCollisionExit;
extern MessageIdentifier kOnCollisionStay;
extern MessageIdentifier kOnConnectedToServer;
extern MessageIdentifier kOnControllerColliderHit;
extern MessageIdentifier kOnDidAddComponent;
extern MessageIdentifier kOnDidModifyMesh;
extern MessageIdentifier kOnDidModifyMeshBounds;
extern MessageIdentifier kOnDidModifyMeshDelete;
extern MessageIdentifier kOnDidModifyMeshValidity;
extern MessageIdentifier kOnDidRemoveComponent;
extern MessageIdentifier kOnDisconnectedFromMasterServer;
extern MessageIdentifier kOnDisconnectedFromServer;
extern MessageIdentifier kOnFailedToConnect;
extern MessageIdentifier kOnFailedToConnectToMasterServer;
extern MessageIdentifier kOnJointBreak;
extern MessageIdentifier kOnLayersChanged;
extern MessageIdentifier kOnLevelWasLoaded;
extern MessageIdentifier kOnMasterServerEvent;
extern MessageIdentifier kOnParticleCollision;
extern MessageIdentifier kOnPlayerConnected;
extern MessageIdentifier kOnPlayerDisconnected;
extern MessageIdentifier kOnPostRender;
extern MessageIdentifier kOnPreCull;
extern MessageIdentifier kOnPreRender;
extern MessageIdentifier kOnServerInitialized;
extern MessageIdentifier kOnTransformChanged;
extern MessageIdentifier kOnTriggerEnter;
extern MessageIdentifier kOnTriggerExit;
extern MessageIdentifier kOnTriggerStay;
extern MessageIdentifier kOnWillRenderObject;
extern MessageIdentifier kShiftLightmapIndex;
// Notification set.
extern MessageIdentifier kOnDestroyedComponent;
