/*
 * Delivers notifications to registered callbacks. The constructor numbers the notification
 * records, and each number indexes one multimap from target instance ID to registrations, with key
 * 0 for registrations without a target. Adding, removing and posting all go through FindMap, which
 * logs an error for a record it can't match. The manager must therefore exist before a
 * notification is used, and a record constructed after it keeps ID -1 and is refused.
 */
#include "Runtime/BaseClasses/NotificationManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

NotificationManager::NotificationManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode)
{
    const MessageIdentifier::SortedMessages sorted = MessageIdentifier::GetSortedMessages(true);
    int id = 0;
    for (const auto& entry : sorted)
    {
        MessageIdentifier::AssignMessageIDToRecords(entry.first, id, true);
        m_Names.push_back(entry.first);
        ++id;
    }
    // Sized once, after numbering, and not resized again here, so the map pointer PostNotification
    // holds stays valid while callbacks add or remove registrations.
    m_Notifications.resize(m_Names.size());
}

NotificationManager::RegistrationMap* NotificationManager::FindMap(const MessageIdentifier& notification)
{
    const int id = notification.GetMessageID();
    // The name check catches a record whose ID is in range but belongs to a different
    // notification.
    if (notification.IsNotification() && id >= 0 && static_cast<std::size_t>(id) < m_Notifications.size() &&
        m_Names[static_cast<std::size_t>(id)] == notification.GetName())
        return &m_Notifications[static_cast<std::size_t>(id)];
    ErrorString(Format("'%s' is not a notification", notification.GetName()));
    return nullptr;
}

void NotificationManager::AddNotification(const MessageIdentifier& notification,
                                          NotificationCallback callback, void* userData, Object* target)
{
    RegistrationMap* map = FindMap(notification);
    if (map == nullptr)
        return;
    if (callback == nullptr)
    {
        ErrorString(Format("Notification %s registered without a callback", notification.GetName()));
        return;
    }
    const int key = target != nullptr ? target->GetInstanceID() : 0;
    // multimap::insert places an equal key after the existing ones.
    map->insert({key, Registration{userData, callback}});
}

// Drops every registration with this userData, whatever its target or callback, and returns false
// if there was none.
bool NotificationManager::RemoveNotification(const MessageIdentifier& notification, void* userData)
{
    RegistrationMap* map = FindMap(notification);
    if (map == nullptr)
        return false;
    bool removed = false;
    for (auto it = map->begin(); it != map->end();)
    {
        if (it->second.userData == userData)
        {
            // erase invalidates the iterator but returns the next one, so only the other branch
            // advances.
            it = map->erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

void NotificationManager::PostNotification(const MessageIdentifier& notification, Object* target)
{
    RegistrationMap* map = FindMap(notification);
    if (map == nullptr)
        return;
    // Only registrations under exactly this key are called: posting for a target with ID 42 skips
    // those made without a target, under key 0.
    const int key = target != nullptr ? target->GetInstanceID() : 0;
    auto range = map->equal_range(key);
    if (range.first == range.second)
        return;

    // Callbacks may add and remove registrations (their own and others'), so
    // walk a copy and call only those that are still registered.
    std::vector<Registration> pending;
    for (auto it = range.first; it != range.second; ++it)
        pending.push_back(it->second);
    for (std::size_t i = 0; i < pending.size(); ++i)
    {
        const Registration& registration = pending[i];
        // Identical pairs are called once per post: with pending A, B, A, the third entry matches
        // the first and is skipped.
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j)
            seen =
                pending[j].userData == registration.userData && pending[j].callback == registration.callback;
        if (seen)
            continue;
        bool stillRegistered = false;
        // Looked up afresh for each entry, because an earlier callback may have erased the
        // elements the first range points to. Registrations added meanwhile aren't in the copy and
        // wait for the next post.
        auto current = map->equal_range(key);
        for (auto it = current.first; it != current.second && !stillRegistered; ++it)
            stillRegistered =
                it->second.userData == registration.userData && it->second.callback == registration.callback;
        if (stillRegistered)
            registration.callback(target, registration.userData);
    }
}

std::size_t NotificationManager::GetRegistrationCount(const MessageIdentifier& notification) const
{
    const int id = notification.GetMessageID();
    if (!notification.IsNotification() || id < 0 || static_cast<std::size_t>(id) >= m_Notifications.size())
        return 0;
    return m_Notifications[static_cast<std::size_t>(id)].size();
}

template <class TransferFunction> void NotificationManager::Transfer(TransferFunction& transfer)
{
    // Registrations hold raw pointers and aren't serialized; only the base class's data is.
    Super::Transfer(transfer);
}

NotificationManager* GetNotificationManagerPtr()
{
    return static_cast<NotificationManager*>(GetManagerPtrFromTable(kManagerNotificationManager));
}

NotificationManager& GetNotificationManager()
{
    // Dereferences without a check, so the manager must already be in the table; use the pointer
    // version when it may be absent.
    return *GetNotificationManagerPtr();
}

void PostDestroyedComponentNotification(Object& component)
{
    // Without a manager, the destruction simply goes unannounced.
    if (NotificationManager* manager = GetNotificationManagerPtr())
        manager->PostNotification(kOnDestroyedComponent, &component);
}

IMPLEMENT_CLASS(NotificationManager)
IMPLEMENT_OBJECT_SERIALIZE(NotificationManager)
