#pragma once
// Game objects and their components.
//
// A game object is a named, tagged, layered holder of an ordered list of
// components; everything it does is done by them. Each list entry keeps the
// component's class ID beside the reference, so type queries and message
// dispatch never resolve (and so never load) components they do not need.
// Active game objects are linked into one of two process-wide lists (tagged
// first), which path lookups walk without allocating.
//
// Building one in code:
//   GameObject* go = CreateGameObject("Ball", {ClassID_Transform, ClassID_MeshRenderer});
//   Transform* t = go->QueryComponent<Transform>();
//   AddComponent(*go, ClassID_MonoBehaviour);
//   DeleteObject(go);   // destroys its components, last to first

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Passed to Component::Deactivate: why the component stops taking part.
enum DeactivateMode
{
    kDeactivateOrdinary = 0,  // game object deactivated or destroyed
    kDeactivateTemporary = 1, // kept game object riding through a level load
    kDeactivateRemoving = 2,  // removed from its game object to be destroyed
};

// Bits of a game object's supported-message mask.
enum SupportedMessageBits : std::uint32_t
{
    kSupportsCollisionStay = 1,
    kSupportsCollisionEnterExit = 2,
    kSupportsTransformChanged = 8,
    kSupportsWillRenderObject = 16,
    kSupportedMessagesNotComputed = 0xFFFFFFFFu,
};

namespace Quelt
{
class GameObject;

class Component : public EditorExtension
{
    REGISTER_DERIVED_CLASS(Component, EditorExtension)
    DECLARE_OBJECT_SERIALIZE(Component)
public:
    Component(BaseAllocator* allocator, ObjectCreationMode mode);
    // Posts "OnDestroyedComponent" for this component; when its game object
    // still lists it (the component was destroyed without being removed),
    // the entry is dropped so the game object never holds a dead pointer.
    ~Component() override;

    // The owner, resolved (a component of a file loads its game object on
    // first access); nullptr for a detached component.
    GameObject* GetGameObjectPtr() const { return m_GameObject.Get(); }
    // Only for components known to be attached.
    GameObject& GetGameObject() const { return *m_GameObject.Get(); }
    int GetGameObjectInstanceID() const { return m_GameObject.GetInstanceID(); }
    // Sets the back reference only; the game object's list is not touched.
    void SetGameObjectInternal(GameObject* gameObject) { m_GameObject = CachedPPtr<GameObject>(gameObject); }

    // Attached to a game object that is active.
    bool IsActive() const;

    // Another component of the same game object; nullptr when detached or
    // when there is none.
    Component* QueryComponentByClassID(int classID) const;
    template <class T> T* QueryComponent() const
    {
        return static_cast<T*>(QueryComponentByClassID(T::GetClassIDStatic()));
    }

    // Named after the game object; the class name when detached.
    const char* GetName() const override;
    // Renames the game object; ignored when detached.
    void SetName(const char* name) override;
    void ClearObjectFlagsAndLinks() override;

    // The bits this component adds to its game object's supported-message mask.
    virtual std::uint32_t GetSupportedMessages() { return 0; }
    // Told the game object's new mask.
    virtual void SupportedMessagesChanged(std::uint32_t mask) {}
    // The game object is deactivated, or the component is being removed.
    virtual void Deactivate(DeactivateMode mode) {}

    // GameObject::SendMessageToComponents on the game object; nothing when
    // detached.
    void SendMessageToComponents(const MessageIdentifier& message, MessageData data);

private:
    friend class GameObject;
    // The game object without loading it: nullptr when it is not in memory.
    GameObject* GetGameObjectIfLoaded() const;

    mutable CachedPPtr<GameObject> m_GameObject;
};

class GameObject : public EditorExtension
{
    REGISTER_DERIVED_CLASS(GameObject, EditorExtension)
    DECLARE_OBJECT_SERIALIZE(GameObject)
public:
    // One entry of the component list.
    struct ComponentPair
    {
        int classID = 0;
        CachedPPtr<Component> component;

        static const char* GetTypeString() { return "pair"; }
        template <class TransferFunction> void Transfer(TransferFunction& transfer);
    };
    using Container = std::vector<ComponentPair>;

    GameObject(BaseAllocator* allocator, ObjectCreationMode mode);
    // Unlinks from the active list; a run-time game object destroys its
    // components, last to first (a persistent one leaves them to the file).
    ~GameObject() override;

    void Awaken(AwakenMode mode) override;
    // Repairs the component list after loading: drops entries that cannot be
    // loaded or that belong to another game object, with an error each.
    void CheckConsistency() override;
    void SetDefaultValues() override;
    const char* GetName() const override { return m_Name.c_str(); }
    void SetName(const char* name) override;
    void ClearObjectFlagsAndLinks() override;
    // Also sets the flags on every component.
    void SetObjectFlags(int value) override;

    // Component list.
    int GetComponentCount() const { return static_cast<int>(m_Component.size()); }
    // The entry's class ID, without resolving.
    int GetComponentClassIDAtIndex(int index) const
    {
        return m_Component[static_cast<size_t>(index)].classID;
    }
    // The entry's component, resolved (nullptr when it cannot be had).
    Component* GetComponentPtrAtIndex(int index)
    {
        return m_Component[static_cast<size_t>(index)].component.Get();
    }
    Component& GetComponentAtIndex(int index) { return *GetComponentPtrAtIndex(index); }
    const Container& GetComponentContainer() const { return m_Component; }
    Container& GetComponentContainerInternal() { return m_Component; }
    // Unloading a file's game object: marks it as being destroyed and hands
    // its entries over, so that destroying the components neither edits its
    // list nor resolves (and so loads) the entries that are left.
    Container TakeComponentsForUnload();

    // The first component whose entry is classID or derives from it; nullptr
    // when no entry matches (or the first match resolves to nothing).
    Component* QueryComponentByClassID(int classID);
    template <class T> T* QueryComponent()
    {
        return static_cast<T*>(QueryComponentByClassID(T::GetClassIDStatic()));
    }
    // For MonoBehaviour with a script: the first script behaviour whose
    // managed instance is of the script's class (through the scripting
    // host's matcher); otherwise QueryComponentByClassID.
    Component* QueryComponentByClassIDOrScript(int classID, Object* script);

    // Appends the component and points it at this game object. The caller
    // awakens it and then calls SetSupportedMessagesDirty (AddComponent does
    // all of it). Refused (false, reported) for a component of another game
    // object or one already listed.
    bool AddComponentInternal(Component& component);

    // Sends "OnDidRemoveComponent" to every component (the leaving one
    // included), then removes the first entry holding the component.
    void RemoveComponent(Component& component, DeactivateMode mode);
    // Deactivates the entry's component (when active), erases the entry and
    // detaches the component. The component is not destroyed.
    void RemoveComponentAtIndex(int index, DeactivateMode mode);

    // Activation: awakens every component with kAwakenActivation; deactivation
    // calls Component::Deactivate on each. Repeats are ignored.
    void Activate();
    void Deactivate(DeactivateMode mode);
    bool IsActive() const { return m_IsActive; }
    // Only sets the flag (loading and cloning fill it before Awaken).
    void SetActiveFlagInternal(bool active) { m_IsActive = active; }
    bool IsDestroying() const { return m_IsDestroying; }

    std::uint32_t GetLayer() const { return m_Layer; }
    void SetLayer(std::uint32_t layer);
    std::uint32_t GetLayerMask() const { return m_Layer < 32 ? (1u << m_Layer) : 0u; }
    std::uint16_t GetTag() const { return m_Tag; }
    // Moves an active game object to the list its new tag selects.
    void SetTag(std::uint16_t tag);

    // Supported-message mask (SupportedMessageBits).
    std::uint32_t GetSupportedMessages()
    {
        return m_SupportedMessages == kSupportedMessagesNotComputed ? GetSupportedMessagesRecalculate()
                                                                    : m_SupportedMessages;
    }
    std::uint32_t GetSupportedMessagesRecalculate();
    void SetSupportedMessagesDirty();

    // Unlinks from the active lists; relinks at the end of the list the tag
    // selects when active.
    void UpdateActiveListMembership();
    ListNode<GameObject>& GetActiveListNode() { return m_ActiveListNode; }

    // Messages. Every component whose class handles the message receives it,
    // in list order, once per send; components added or removed by a handler
    // are seen (the count is read before every step). Active and enabled
    // states are not consulted: handlers decide for themselves.
    void SendMessageToComponents(const MessageIdentifier& message, MessageData data);
    // Does some component handle the message (scripts: does its script
    // implement it)? The first component that does ends the walk.
    bool WillHandleMessage(const MessageIdentifier& message);

    // Start-up registration of the classes' message handlers (see
    // MessageHandler.h): each class's post-initialise function registers,
    // then InitializeMessageHandlers merges the tables down the class tree.
    // parameterClassID is the argument the handler expects (0 = any); one that
    // disagrees with the message's is reported and the class never receives it.
    static void RegisterMessageHandler(int classID, const MessageIdentifier& message, MessageCallback handler,
                                       int parameterClassID);
    // The general handler receives every script message (kSendToScripts) the
    // class has no own handler for; canHandle answers WillHandleMessage.
    static void RegisterAllMessagesHandler(int classID, MessageCallback handler,
                                           CanHandleMessageCallback canHandle);
    static void InitializeMessageHandlers();
    static MessageHandler& GetMessageHandler() { return ::GetMessageHandler(); }

    // The scripting host's test for QueryComponentByClassIDOrScript: does this
    // script behaviour's managed instance belong to the script's class?
    using ScriptClassMatcher = bool (*)(Component& scriptBehaviour, Object& script);
    static void SetScriptClassMatcher(ScriptClassMatcher matcher);

private:
    friend class Component;
    // Drops the entry of a component that is being destroyed on its own.
    void ForgetDestroyedComponent(Component& component);

    Container m_Component;
    std::uint32_t m_Layer = 0;
    std::uint16_t m_Tag = 0;
    bool m_IsActive = false;
    bool m_IsDestroying = false;
    std::uint32_t m_SupportedMessages = 0;
    std::string m_Name;
    ListNode<GameObject> m_ActiveListNode{this};
};

} // namespace Quelt

using Quelt::Component;
using Quelt::GameObject;

// The two lists of active game objects (created on first use).
List<GameObject>& GetActiveTaggedGameObjects();
List<GameObject>& GetActiveUntaggedGameObjects();

// Sends the message to every active game object, in ascending instance-ID
// order (run-time objects, with negative IDs, before objects from files).
// Game objects activated or created by a handler during the walk get nothing;
// those destroyed or deactivated before their turn are skipped.
void SendMessageToEveryone(const MessageIdentifier& message, MessageData data);

// For persistent game objects that nothing reaches any more: under the
// instance-ID map mutex destroys every loaded component, then the game object.
void DeleteGameObjectWithComponents(GameObject& gameObject);

// A run-time game object built in code: the components are created in order
// (nullptr entries for unknown or abstract class IDs are reported and
// skipped), attached, and everything is awakened with the game object active.
GameObject* CreateGameObject(const std::string& name, std::initializer_list<int> componentClassIDs);
// Creates a component of the class, attaches it and awakens it, then sends
// "OnDidAddComponent" to the game object's components; nullptr (and a
// report) for a class that is not a concrete component.
Component* AddComponent(GameObject& gameObject, int classID);
template <class T> T* AddComponent(GameObject& gameObject)
{
    return static_cast<T*>(AddComponent(gameObject, T::GetClassIDStatic()));
}
