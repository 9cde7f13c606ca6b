#pragma once
// Message dispatch: which classes handle which messages, and delivery.
//
// Start-up, in this order:
//   MessageHandler::InitializeMessageIdentifiers();   // numbers the records by name
//   ... every class's post-initialise function registers its handlers:
//   GameObject::RegisterMessageHandler(ClassID_MeshRenderer, kOnTransformChanged,
//                                      &CallMessageMethod<&MeshRenderer::TransformChanged>, kMessageArgInt);
//   GameObject::InitializeMessageHandlers();           // merges the tables down the class tree
// Sending:
//   MessageData data = MessageData::Int(mask);
//   SendMessageToObject(object, kOnDidModifyMesh, data);        // one object
//   gameObject.SendMessageToComponents(kOnTransformChanged, data); // its components
//   SendMessageToEveryone(kOnLevelWasLoaded, MessageData::Int(level)); // every active game object
//
// One bit per (class, message) answers "does a component of this class handle
// this message" without resolving the component, so dispatch loads only the
// components that will act.

#include "Runtime/BaseClasses/MessageData.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

class Object;
namespace Quelt
{
class GameObject;
}

using MessageCallback = void (*)(Object* receiver, int messageID, MessageData& data);
using CanHandleMessageCallback = bool (*)(Object* receiver, int messageID, MessageData& data);

// One class's handlers, indexed by message ID.
struct MessageCallbackTable
{
    std::vector<MessageCallback> handlers;
    // The argument class ID each handler expects (0 = any).
    std::vector<int> parameterClassIDs;
    // Receives every script message (option kSendToScripts) without a handler
    // of its own.
    MessageCallback generalHandler = nullptr;
    // Asked, for messages that reach only the general handler, whether a given
    // receiver really handles them.
    CanHandleMessageCallback canHandle = nullptr;
};

class MessageHandler
{
public:
    // Numbers the message set by name (0, 1, ...) and writes the IDs into
    // every registered record; notifications keep -1 here. Runs once at
    // start-up after the classes are registered and before any handler is.
    static void InitializeMessageIdentifiers();

    // Takes a copy of the merged tables (index = class ID) and sizes the bits.
    void Initialize(const std::vector<MessageCallbackTable>& tables);

    // Does a component of this class handle the message? False for IDs out of
    // range (including -1, a message never numbered).
    bool HasMessageCallback(int classID, int messageID) const
    {
        if (static_cast<unsigned>(classID) >= static_cast<unsigned>(m_ClassCount) ||
            static_cast<unsigned>(messageID) >= static_cast<unsigned>(m_TableMessageCount))
            return false;
        const std::size_t bit = static_cast<std::size_t>(classID) +
                                static_cast<std::size_t>(messageID) * static_cast<std::size_t>(m_ClassCount);
        return (m_Supported[bit >> 6] >> (bit & 63)) & 1u;
    }
    // Switches a class's bit directly (physics turns collider transform
    // messages off while it moves transforms itself).
    void SetMessageHandledByClass(int classID, int messageID, bool handled);

    // Calls the class's own handler for the message, else its general handler.
    void HandleMessage(Object* receiver, int classID, int messageID, MessageData& data);
    // True for an own handler; for the general handler (script messages only)
    // the answer of the can-handle check.
    bool WillHandleMessage(Object* receiver, int classID, int messageID);

    int GetClassCount() const { return m_ClassCount; }
    // The number of numbered messages.
    int GetMessageCount() const { return static_cast<int>(m_Identifiers.size()); }

    // The numbered record (an empty record out of range), its name ("" out of
    // range) and its argument class ID (0 out of range).
    const MessageIdentifier& MessageIDToMessageIdentifier(int messageID) const;
    const char* MessageIDToName(int messageID) const;
    int MessageIDToParameterType(int messageID) const;
    // -1 for a name that is not a message.
    int MessageNameToID(const std::string& name) const;

private:
    friend class Quelt::GameObject;
    // Handler registration, collected per class until BuildHandlerTables; the
    // public names are GameObject::RegisterMessageHandler,
    // GameObject::RegisterAllMessagesHandler and
    // GameObject::InitializeMessageHandlers. A second registration for the
    // same class and message replaces the first.
    static void RegisterClassHandler(int classID, const MessageIdentifier& message, MessageCallback handler,
                                     int parameterClassID);
    static void RegisterClassGeneralHandler(int classID, MessageCallback handler,
                                            CanHandleMessageCallback canHandle);
    // Merges each class's table with its bases' (the nearest definition
    // wins), builds the class x message bits into the process-wide handler
    // and empties the collected tables.
    static void BuildHandlerTables();

    void SetMessageIdentifiers(const MessageIdentifier::SortedMessages& sorted);

    std::vector<std::uint64_t> m_Supported;
    std::vector<MessageCallbackTable> m_Tables;
    // The extent of the bits, fixed when the tables are built.
    int m_ClassCount = 0;
    int m_TableMessageCount = 0;
    std::vector<MessageIdentifier> m_Identifiers;
    std::map<std::string, int, MessageIdentifier::NameLess> m_NameToID;
};

// The process-wide handler (also GameObject::GetMessageHandler).
MessageHandler& GetMessageHandler();

// Delivers the message to the object when its class handles it; else nothing.
void SendMessageToObject(Object& object, const MessageIdentifier& message, MessageData data);

// ---------------------------------------------------------------------------
// Adapting member functions as handlers:
//   &CallMessageMethod<&Renderer::LayersChanged>        void Renderer::LayersChanged()
//   &CallMessageMethod<&MeshRenderer::TransformChanged> void MeshRenderer::TransformChanged(int mask)
// The argument is read as the parameter type: int, bool, float or a pointer.

template <class T> T MessageArgumentAs(const MessageData& data)
{
    if constexpr (std::is_same_v<T, bool>)
        return data.GetBool();
    else if constexpr (std::is_same_v<T, float>)
        return data.GetFloat();
    else if constexpr (std::is_pointer_v<T> &&
                       std::is_base_of_v<Object, std::remove_cv_t<std::remove_pointer_t<T>>>)
        return data.GetObject<std::remove_cv_t<std::remove_pointer_t<T>>>();
    else if constexpr (std::is_pointer_v<T>)
        return static_cast<T>(data.GetPointer());
    else
        return static_cast<T>(data.GetInt());
}

template <class Method> struct MessageMethodTraits;
template <class T> struct MessageMethodTraits<void (T::*)()>
{
    using Class = T;
    static constexpr bool kHasArgument = false;
    using Argument = void;
};
template <class T, class A> struct MessageMethodTraits<void (T::*)(A)>
{
    using Class = T;
    static constexpr bool kHasArgument = true;
    using Argument = A;
};

template <auto Method> void CallMessageMethod(Object* receiver, int /*messageID*/, MessageData& data)
{
    using Traits = MessageMethodTraits<decltype(Method)>;
    auto* self = static_cast<typename Traits::Class*>(receiver);
    if constexpr (Traits::kHasArgument)
    {
        (self->*Method)(MessageArgumentAs<typename Traits::Argument>(data));
    }
    else
    {
        (void)data;
        (self->*Method)();
    }
}
