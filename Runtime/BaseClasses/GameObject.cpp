/*
 * Keeps game objects and their components linked in both directions: the game object lists a class
 * ID and a pointer for each component, and each component points back at its owner. Loading,
 * activation, removal and destruction all have to keep the two sides in step while component
 * callbacks may change the list under them. Messages and typed queries go by the listed class ID
 * first, so components of other classes need not be loaded. The list also yields a cached mask of
 * supported messages, and an active game object sits in one of two global lists, chosen by its
 * tag.
 */
#include "Runtime/BaseClasses/GameObject.h"

#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>

namespace
{
constexpr const char* kGameObjectSource = "Runtime/BaseClasses/GameObject";

// Logs an error tied to the context object through its instance ID, or to ID 0 when there is no
// context.
void ReportGameObjectError(const std::string& message, const Object* context)
{
    LogMessageString(message, 0, kGameObjectSource, __LINE__, kLogModeError,
                     context != nullptr ? context->GetInstanceID() : 0);
}

// Stays null until SetScriptClassMatcher installs a function; until then a lookup by script finds
// nothing.
GameObject::ScriptClassMatcher gScriptClassMatcher = nullptr;

} // namespace

namespace Quelt
{
// ---------------------------------------------------------------------------
// Component

Component::Component(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode) {}

// The notification goes out first, while the link to the game object still stands. The owner is
// then asked to drop its entry, but not when it is being destroyed itself, because it is then
// emptying or has already handed over its list.
Component::~Component()
{
    PostDestroyedComponentNotification(*this);
    GameObject* gameObject = GetGameObjectIfLoaded();
    if (gameObject != nullptr && !gameObject->IsDestroying())
        gameObject->ForgetDestroyedComponent(*this);
}

// Answers the owner without loading it: an unresolved link is only looked up among the objects in
// memory. A null answer therefore means either no owner or one that is not loaded.
GameObject* Component::GetGameObjectIfLoaded() const
{
    if (m_GameObject.IsNull())
        return nullptr;
    if (m_GameObject.IsUnresolved())
        return dynamic_object_cast<GameObject>(Object::FindByInstanceID(m_GameObject.GetInstanceID()));
    return m_GameObject.Get();
}

// A detached component counts as inactive.
bool Component::IsActive() const
{
    GameObject* gameObject = m_GameObject.Get();
    return gameObject != nullptr && gameObject->IsActive();
}

Component* Component::QueryComponentByClassID(int classID) const
{
    GameObject* gameObject = m_GameObject.Get();
    return gameObject != nullptr ? gameObject->QueryComponentByClassID(classID) : nullptr;
}

// A component has no name of its own: it shows its game object's name, and its class name only
// while detached.
const char* Component::GetName() const
{
    GameObject* gameObject = m_GameObject.Get();
    return gameObject != nullptr ? gameObject->GetName() : GetClassName();
}

// Renames the whole game object, so its other components report the new name too. A detached
// component ignores the call.
void Component::SetName(const char* name)
{
    if (GameObject* gameObject = m_GameObject.Get())
        gameObject->SetName(name);
}

// The back link is reset on this side only; the game object's list is not edited here.
void Component::ClearObjectFlagsAndLinks()
{
    Super::ClearObjectFlagsAndLinks();
    m_GameObject = CachedPPtr<GameObject>();
}

template <class TransferFunction> void Component::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_GameObject, "m_GameObject", kTransferUnitLinkFlags);
}

// ---------------------------------------------------------------------------
// GameObject

template <class TransferFunction> void GameObject::ComponentPair::Transfer(TransferFunction& transfer)
{
    // The class ID is stored beside the pointer so that a component's class is known before the
    // component is loaded.
    transfer.TransferWithTypeString(classID, "first", "SInt32");
    transfer.Transfer(component, "second");
}

GameObject::GameObject(BaseAllocator* allocator, ObjectCreationMode mode) : EditorExtension(allocator, mode)
{
}

// A persistent game object only lets go of its components, while any other one owns them and
// destroys them from last to first. Both paths leave the list and the name empty.
GameObject::~GameObject()
{
    m_ActiveListNode.RemoveFromList();
    if (IsPersistent())
    {
        // The components belong to the file and are unloaded on their own;
        // the ones still in memory keep this game object's ID, not a pointer
        // to freed memory.
        for (ComponentPair& entry : m_Component)
        {
            // The unresolved test comes first so that Get is called only on links already resolved
            // and loads nothing during destruction.
            if (!entry.component.IsUnresolved() && !entry.component.IsNull())
                entry.component.Get()->m_GameObject = CachedPPtr<GameObject>::FromInstanceID(GetInstanceID());
        }
        Container().swap(m_Component);
        std::string().swap(m_Name);
        return;
    }

    // The old state is kept because the flag is cleared before the loop, so components see an
    // inactive owner while they are deactivated. The destroying flag stops message mask updates
    // and keeps component destructors from editing the list.
    const bool wasActive = m_IsActive;
    m_IsActive = false;
    m_IsDestroying = true;
    while (!m_Component.empty())
    {
        Component* component = m_Component.back().component.Get();
        if (component != nullptr && wasActive)
            component->Deactivate(kDeactivateOrdinary);
        // The link is cut before the component is deleted, so its destructor finds no owner to
        // call back.
        if (component != nullptr)
            component->SetGameObjectInternal(nullptr);
        // Deactivate may have changed the list: drop this component's entry.
        auto it = std::find_if(m_Component.rbegin(), m_Component.rend(),
                               [component](ComponentPair& e) { return e.component.Get() == component; });
        // A reverse iterator's base lies one element further on, hence the step. With entries A,
        // B, C and a match on C, it.base() is the end of the list and next(it).base() is C itself.
        if (it != m_Component.rend())
            m_Component.erase(std::next(it).base());
        else
            m_Component.pop_back();
        if (component != nullptr)
            DeleteObjectUnlocked(component);
    }
    Container().swap(m_Component);
    std::string().swap(m_Name);
}

// The mask is refreshed from the components, and then the object joins the active list that fits
// its tag. For an inactive object this only marks the mask as not computed and makes sure it is on
// neither list.
void GameObject::Awaken(AwakenMode mode)
{
    SetSupportedMessagesDirty();
    UpdateActiveListMembership();
}

// The active flag is not set here; CreateGameObject sets it separately.
void GameObject::SetDefaultValues()
{
    m_Layer = 0;
    m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
    m_Name = name != nullptr ? name : "";
    SetDirty();
}

// Forgets the entries without deactivating or deleting the components they point to.
void GameObject::ClearObjectFlagsAndLinks()
{
    Super::ClearObjectFlagsAndLinks();
    m_Component.clear();
}

// The flags are handed on to the components, and resolving the entries loads those not yet in
// memory.
void GameObject::SetObjectFlags(int value)
{
    Super::SetObjectFlags(value);
    for (ComponentPair& entry : m_Component)
    {
        if (Component* component = entry.component.Get())
            component->SetObjectFlags(value);
    }
}

// Repairs the list in three passes: drop what cannot exist, load what is left, then judge the
// loaded components. Loading everything before the third pass means each check there sees
// components that have had their chance to load.
void GameObject::CheckConsistency()
{
    // 1. Entries whose object cannot be had at all.
    for (size_t i = 0; i < m_Component.size();)
    {
        ComponentPair& entry = m_Component[i];
        if (!Object::IsInstanceIDAvailable(entry.component.GetInstanceID()))
        {
            ReportGameObjectError(
                Format("Component %s could not be loaded when loading game object. Cleaning up!",
                       Object::ClassIDToString(entry.classID).c_str()),
                this);
            // The index stays put after an erase because the next entry slides into its place:
            // with A, B, C and B unavailable, C moves to index 1 and is examined there.
            m_Component.erase(m_Component.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }

    // 2. Load the rest in order.
    for (size_t i = 0; i < m_Component.size(); ++i)
        m_Component[i].component.Get();

    // 3. Entries that loaded as nothing or belong to another game object.
    for (size_t i = 0; i < m_Component.size();)
    {
        ComponentPair& entry = m_Component[i];
        Component* component = entry.component.Get();
        if (component == nullptr)
        {
            ReportGameObjectError("Failed to load component (" + Object::ClassIDToString(entry.classID) +
                                      ")! Removing it!",
                                  this);
            m_Component.erase(m_Component.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The back link must agree with the list, otherwise two game objects could both treat the
        // component as theirs.
        if (component->GetGameObjectPtr() != this)
        {
            ReportGameObjectError(std::string("Failed to load component (") + component->GetClassName() +
                                      ")! Removing it!",
                                  this);
            component->SetObjectFlags(kObjectFlagsBuiltinResource);
            m_Component.erase(m_Component.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A component is listed once: destruction would meet a repeated
        // entry again after the component is gone.
        bool repeated = false;
        // Only earlier entries are compared, so the first mention stays: in A, B, A the entry at
        // index 2 matches index 0 and is removed.
        for (size_t j = 0; j < i && !repeated; ++j)
            repeated = m_Component[j].component.Get() == component;
        if (repeated)
        {
            ReportGameObjectError(std::string("Component ") + component->GetClassName() +
                                      " is listed twice! Removing the repeated entry!",
                                  this);
            m_Component.erase(m_Component.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The entry's class ID drives typed queries: it must be the component's.
        if (entry.classID != component->GetClassID())
        {
            ReportGameObjectError(Format("Component entry of class %s holds a %s; the entry is corrected",
                                         Object::ClassIDToString(entry.classID).c_str(),
                                         component->GetClassName()),
                                  this);
            entry.classID = component->GetClassID();
        }
        ++i;
    }

    // Removed or corrected entries may have changed which messages the object supports.
    SetSupportedMessagesDirty();
}

// The first entry whose class is classID or derives from it decides the answer, in list order. If
// that component cannot be loaded the result is null and later entries are not tried. Entries of
// other classes are passed over without loading them.
Component* GameObject::QueryComponentByClassID(int classID)
{
    for (ComponentPair& entry : m_Component)
    {
        if (!Object::IsDerivedFromClassID(entry.classID, classID))
            continue;
        Component* component = entry.component.Get();
        // An entry whose object is of another class (never after the repair)
        // must not be handed out as classID.
        if (component != nullptr && !component->IsDerivedFrom(classID))
            return nullptr;
        return component;
    }
    return nullptr;
}

// Script behaviours share one native class, so the class ID cannot tell them apart and the
// installed matcher compares each with the script. Any other class ID takes the ordinary query and
// the script is ignored.
Component* GameObject::QueryComponentByClassIDOrScript(int classID, Object* script)
{
    if (classID != ClassID_MonoBehaviour)
        return QueryComponentByClassID(classID);
    if (script == nullptr || gScriptClassMatcher == nullptr)
        return nullptr;
    for (ComponentPair& entry : m_Component)
    {
        if (!Object::IsDerivedFromClassID(entry.classID, ClassID_MonoBehaviour))
            continue;
        Component* component = entry.component.Get();
        if (component != nullptr && gScriptClassMatcher(*component, *script))
            return component;
    }
    return nullptr;
}

// Passing null takes the matcher out again.
void GameObject::SetScriptClassMatcher(ScriptClassMatcher matcher)
{
    gScriptClassMatcher = matcher;
}

// Links both sides but neither awakens the component nor refreshes the message mask; callers do
// both afterwards. It refuses a component that a loaded game object already owns, or that is
// listed here already, and then changes nothing.
bool GameObject::AddComponentInternal(Component& component)
{
    GameObject* owner = component.GetGameObjectIfLoaded();
    if (owner != nullptr && owner != this)
    {
        QUELT_LOG_AT(Format("Cannot add %s to game object '%s': it belongs to game object '%s'",
                            component.GetClassName(), m_Name.c_str(), owner->GetName()),
                     kLogModeError, GetInstanceID());
        return false;
    }
    for (ComponentPair& entry : m_Component)
    {
        if (entry.component.Get() == &component)
        {
            QUELT_LOG_AT(
                Format("Cannot add %s to game object '%s' twice", component.GetClassName(), m_Name.c_str()),
                kLogModeError, GetInstanceID());
            return false;
        }
    }
    ComponentPair entry;
    entry.classID = component.GetClassID();
    entry.component = CachedPPtr<Component>(&component);
    m_Component.push_back(entry);
    component.SetGameObjectInternal(this);
    SetDirty();
    return true;
}

// The message goes out while the component is still listed, so the component can receive it too.
// The component is only detached, not deleted, and if a handler has already removed it nothing
// more happens.
void GameObject::RemoveComponent(Component& component, DeactivateMode mode)
{
    SendMessageToComponents(kOnDidRemoveComponent,
                            MessageData::ObjectArgument(&component, kMessageArgComponent));
    // A handler may have changed the list: look the entry up afterwards.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (m_Component[i].component.Get() == &component)
        {
            RemoveComponentAtIndex(static_cast<int>(i), mode);
            return;
        }
    }
}

// Deactivation comes before the entry is erased and the link cut, so the component can still reach
// its owner and siblings. An inactive game object skips that step.
void GameObject::RemoveComponentAtIndex(int index, DeactivateMode mode)
{
    if (index < 0 || index >= GetComponentCount())
    {
        QUELT_LOG_AT(Format("Component index %d is out of range (game object '%s' has %d)", index,
                            m_Name.c_str(), GetComponentCount()),
                     kLogModeError, GetInstanceID());
        return;
    }
    Component* component = m_Component[static_cast<size_t>(index)].component.Get();
    if (component != nullptr && m_IsActive)
        component->Deactivate(mode);
    // Deactivate may have changed the list.
    if (index < GetComponentCount() && m_Component[static_cast<size_t>(index)].component.Get() == component)
    {
        m_Component.erase(m_Component.begin() + index);
    }
    else
    {
        // The entry is searched for by pointer when it has moved. If the component stood at index
        // 2 and its deactivation removed entry 0, it is now at index 1.
        auto it = std::find_if(m_Component.begin(), m_Component.end(),
                               [component](ComponentPair& e) { return e.component.Get() == component; });
        if (it != m_Component.end())
            m_Component.erase(it);
    }
    if (component != nullptr)
    {
        // Both objects are marked dirty because each serializes its own side of the link.
        component->SetGameObjectInternal(nullptr);
        component->SetDirty();
    }
    SetDirty();
    SetSupportedMessagesDirty();
}

// Hands the entries to the caller and leaves the list empty, so this object's destructor has no
// components left to handle. The destroying flag is set first so that component destructors do not
// call back into this object.
GameObject::Container GameObject::TakeComponentsForUnload()
{
    m_IsDestroying = true;
    Container entries;
    entries.swap(m_Component);
    return entries;
}

// Called from the component's destructor, so the component is compared by address only and never
// called. Unresolved entries are skipped, as resolving them could load objects.
void GameObject::ForgetDestroyedComponent(Component& component)
{
    auto it = std::find_if(m_Component.begin(), m_Component.end(),
                           [&component](ComponentPair& e) {
                               return !e.component.IsUnresolved() && !e.component.IsNull() &&
                                      e.component.Get() == &component;
                           });
    if (it == m_Component.end())
        return;
    m_Component.erase(it);
    // This must follow the erase, since recomputing the mask calls every listed component and the
    // dying one must not be among them.
    SetSupportedMessagesDirty();
}

// The flag is set before the components awaken, so they already see an active owner. The size and
// the flag are read again on each step, so a component may change the list, and one that
// deactivates the object ends the loop.
void GameObject::Activate()
{
    if (m_IsActive)
        return;
    if (IsPrefab())
    {
        QUELT_LOG_AT(Format("Prefab GameObject's can not be made active! (%s)", GetName()), kLogModeError,
                     GetInstanceID());
        return;
    }
    m_IsActive = true;
    for (size_t i = 0; i < m_Component.size() && m_IsActive; ++i)
    {
        Component* component = m_Component[i].component.Get();
        if (component == nullptr)
            continue;
        component->SetGameObjectInternal(this);
        component->Awaken(kAwakenActivation);
    }
    // This goes by the current flag, so an object deactivated during the loop is not listed as
    // active.
    UpdateActiveListMembership();
    SetDirty();
}

// The flag is cleared first, so components already see an inactive owner, and one that activates
// the object again stops the loop.
void GameObject::Deactivate(DeactivateMode mode)
{
    if (!m_IsActive)
        return;
    m_IsActive = false;
    for (size_t i = 0; i < m_Component.size() && !m_IsActive; ++i)
    {
        if (Component* component = m_Component[i].component.Get())
            component->Deactivate(mode);
    }
    m_ActiveListNode.RemoveFromList();
    SetDirty();
}

void GameObject::SetLayer(std::uint32_t layer)
{
    m_Layer = layer;
    SetDirty();
}

// Going from tag 0 to 5 moves an active object from the untagged list to the tagged one; going
// from 5 to 7 moves it to the end of the same list. An inactive object is on no list and is sorted
// in when activated.
void GameObject::SetTag(std::uint16_t tag)
{
    m_Tag = tag;
    if (m_IsActive)
        UpdateActiveListMembership();
    SetDirty();
}

// Starts from zero so that bits of removed components vanish, then merges the components' masks:
// 0x1 and 0x4 give 0x5.
std::uint32_t GameObject::GetSupportedMessagesRecalculate()
{
    m_SupportedMessages = 0;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component.Get())
            m_SupportedMessages |= component->GetSupportedMessages();
    }
    return m_SupportedMessages;
}

// An inactive or dying object only drops its cached mask. An active one recomputes at once and
// tells its components only about a real change: if the mask was 0x5 and the sole component
// supporting 0x4 has gone, all are told 0x1, but if another still supports 0x4, nobody is called.
void GameObject::SetSupportedMessagesDirty()
{
    const std::uint32_t old = m_SupportedMessages;
    m_SupportedMessages = kSupportedMessagesNotComputed;
    if (m_IsDestroying || !m_IsActive)
        return;
    const std::uint32_t mask = GetSupportedMessagesRecalculate();
    if (mask == old)
        return;
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        if (Component* component = m_Component[i].component.Get())
            component->SupportedMessagesChanged(mask);
    }
}

// Removing the node first keeps it from being linked into both lists when the tag changes.
void GameObject::UpdateActiveListMembership()
{
    m_ActiveListNode.RemoveFromList();
    if (!m_IsActive)
        return;
    if (m_Tag != 0)
        GetActiveTaggedGameObjects().PushBack(m_ActiveListNode);
    else
        GetActiveUntaggedGameObjects().PushBack(m_ActiveListNode);
}

template <class TransferFunction> void GameObject::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    // The order of these calls is the order of the fields in the serialized record, so moving one
    // changes the format.
    transfer.Transfer(m_Component, "m_Component", kTransferUnitLinkFlags);
    transfer.Transfer(m_Layer, "m_Layer");
    transfer.Transfer(m_Name, "m_Name");
    transfer.Transfer(m_Tag, "m_Tag");
    transfer.TransferWithTypeString(m_IsActive, "m_IsActive", "UInt8", kTransferInternalField);
    // The 1-byte fields end the class: the record ends on a multiple of 4.
    transfer.Align();
}

// ---------------------------------------------------------------------------
// Messages

void Component::SendMessageToComponents(const MessageIdentifier& message, MessageData data)
{
    if (GameObject* gameObject = GetGameObjectPtr())
        gameObject->SendMessageToComponents(message, data);
}

void GameObject::SendMessageToComponents(const MessageIdentifier& message, MessageData data)
{
    MessageHandler& handler = ::GetMessageHandler();
    const int messageID = message.GetMessageID();
    // Only the class bit is tested before resolving, so components that do
    // not handle the message are never loaded.
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        // The class ID is copied because a handler may change the list and move the entry. Size is
        // read on each step, so a component appended by a handler is reached as well.
        const int classID = m_Component[i].classID;
        if (!handler.HasMessageCallback(classID, messageID))
            continue;
        if (Component* component = m_Component[i].component.Get())
            handler.HandleMessage(component, classID, messageID, data);
    }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
    MessageHandler& handler = ::GetMessageHandler();
    const int messageID = message.GetMessageID();
    for (size_t i = 0; i < m_Component.size(); ++i)
    {
        const int classID = m_Component[i].classID;
        if (!handler.HasMessageCallback(classID, messageID))
            continue;
        Component* component = m_Component[i].component.Get();
        // A registered callback for the class is not enough: the component itself is asked too,
        // and the first that agrees ends the search.
        if (component != nullptr && handler.WillHandleMessage(component, classID, messageID))
            return true;
    }
    return false;
}

void GameObject::RegisterMessageHandler(int classID, const MessageIdentifier& message,
                                        MessageCallback handler, int parameterClassID)
{
    MessageHandler::RegisterClassHandler(classID, message, handler, parameterClassID);
}

void GameObject::RegisterAllMessagesHandler(int classID, MessageCallback handler,
                                            CanHandleMessageCallback canHandle)
{
    MessageHandler::RegisterClassGeneralHandler(classID, handler, canHandle);
}

void GameObject::InitializeMessageHandlers()
{
    MessageHandler::BuildHandlerTables();
}

IMPLEMENT_OBJECT_SERIALIZE(Component)
IMPLEMENT_OBJECT_SERIALIZE(GameObject)
} // namespace Quelt

void SendMessageToEveryone(const MessageIdentifier& message, MessageData data)
{
    // Collected first and sorted, so the order does not follow the instance-ID
    // map's buckets and handlers that create or destroy game objects do not
    // disturb the walk.
    std::vector<Object*> gameObjects;
    Object::FindObjectsOfType(ClassID_GameObject, &gameObjects);
    std::vector<int> activeIDs;
    activeIDs.reserve(gameObjects.size());
    for (Object* object : gameObjects)
    {
        if (static_cast<GameObject*>(object)->IsActive())
            activeIDs.push_back(object->GetInstanceID());
    }
    std::sort(activeIDs.begin(), activeIDs.end());
    // Each object gets the message once: IDs 12, -4, 12 sort to -4, 12, 12 and shrink to -4, 12.
    activeIDs.erase(std::unique(activeIDs.begin(), activeIDs.end()), activeIDs.end());

    for (int instanceID : activeIDs)
    {
        // Looking the ID up again skips objects that an earlier handler destroyed, and the second
        // active test skips those it deactivated.
        GameObject* gameObject = dynamic_object_cast<GameObject>(Object::FindByInstanceID(instanceID));
        if (gameObject != nullptr && gameObject->IsActive())
            gameObject->SendMessageToComponents(message, data);
    }
}

IMPLEMENT_CLASS(Component)
IMPLEMENT_CLASS(GameObject)

List<GameObject>& GetActiveTaggedGameObjects()
{
    // The list is allocated once and not deleted here, so it still exists when game objects unlink
    // themselves late in shutdown.
    static List<GameObject>* s_List = new List<GameObject>();
    return *s_List;
}

List<GameObject>& GetActiveUntaggedGameObjects()
{
    static List<GameObject>* s_List = new List<GameObject>();
    return *s_List;
}

// Components go first and the game object last, so their back links stay valid while their
// destructors run. The instance ID map stays locked throughout. No component is deactivated on
// this path.
void DeleteGameObjectWithComponents(GameObject& gameObject)
{
    Object::LockInstanceIDMap();
    // Nothing may load while a file's objects are unloaded: entries of
    // components that were never loaded are skipped, not resolved.
    const GameObject::Container entries = gameObject.TakeComponentsForUnload();
    for (const GameObject::ComponentPair& entry : entries)
    {
        Object* component = nullptr;
        // An unresolved entry may still have its component in memory, loaded by another route, so
        // the ID is looked up there.
        if (entry.component.IsUnresolved())
            component = Object::FindByInstanceID(entry.component.GetInstanceID());
        else
            component = const_cast<CachedPPtr<Component>&>(entry.component).Get();
        if (component != nullptr)
            DeleteObjectInternal(component);
    }
    DeleteObjectInternal(&gameObject);
    Object::UnlockInstanceIDMap();
}

// ---------------------------------------------------------------------------
// Building game objects in code

namespace
{
// Creates a component with default values that is neither attached nor awake; the caller does
// both, in that order. The class check up front is what makes the cast at the end valid.
Component* CreateComponentOfClass(int classID, const GameObject& owner)
{
    if (!Object::IsDerivedFromClassID(classID, ClassID_Component))
    {
        QUELT_LOG_AT(Format("Cannot add class ID %d to game object '%s': it is not a component class",
                            classID, owner.GetName()),
                     kLogModeError, owner.GetInstanceID());
        return nullptr;
    }
    Object* object = Object::CreateByClassID(classID, 0, nullptr, kCreateObjectDefault);
    if (object == nullptr)
    {
        QUELT_LOG_AT(Format("Cannot add a %s to game object '%s': the class cannot be created",
                            Object::ClassIDToString(classID).c_str(), owner.GetName()),
                     kLogModeError, owner.GetInstanceID());
        return nullptr;
    }
    object->SetDefaultValues();
    return static_cast<Component*>(object);
}
} // namespace

GameObject* CreateGameObject(const std::string& name, std::initializer_list<int> componentClassIDs)
{
    Object* object = Object::CreateByClassID(ClassID_GameObject, 0, nullptr, kCreateObjectDefault);
    if (object == nullptr)
    {
        ErrorString("Cannot create a game object: the GameObject class is not registered");
        return nullptr;
    }
    GameObject* gameObject = static_cast<GameObject*>(object);
    gameObject->SetDefaultValues();
    gameObject->SetName(name.c_str());
    // The flag is set directly because Activate would also awaken components and mark the object
    // dirty, while waking is done below in a chosen order.
    gameObject->SetActiveFlagInternal(true);
    std::vector<Component*> created;
    for (int classID : componentClassIDs)
    {
        Component* component = CreateComponentOfClass(classID, *gameObject);
        // A class that cannot be created is logged and left out; the game object is still built
        // with the others.
        if (component == nullptr)
            continue;
        gameObject->AddComponentInternal(*component);
        created.push_back(component);
    }
    // Waking starts only when every component is attached, so each can find its siblings whatever
    // the order of the class IDs.
    gameObject->Awaken(kAwakenFromCode);
    for (Component* component : created)
        component->Awaken(kAwakenFromCode);
    // Computed again because components may support other messages once they are awake.
    gameObject->SetSupportedMessagesDirty();
    return gameObject;
}

// The component is attached, awakened and counted in the mask before the message announces it, so
// handlers meet a finished component. It is awakened even when the game object is inactive.
Component* AddComponent(GameObject& gameObject, int classID)
{
    Component* component = CreateComponentOfClass(classID, gameObject);
    if (component == nullptr)
        return nullptr;
    if (!gameObject.AddComponentInternal(*component))
    {
        // A component that could not be attached has no owner to delete it, so it is deleted here.
        DeleteObject(component);
        return nullptr;
    }
    component->Awaken(kAwakenFromCode);
    gameObject.SetSupportedMessagesDirty();
    gameObject.SendMessageToComponents(kOnDidAddComponent,
                                       MessageData::ObjectArgument(component, kMessageArgComponent));
    return component;
}
