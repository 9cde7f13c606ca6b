#include "Runtime/BaseClasses/NotificationManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/Serialize/SerializeUtility.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
// In byte order: a name's position is its ID.
const char* const kNotificationNames[kNotificationCount] = {"OnDestroyedComponent"};
} // namespace

NotificationManager::NotificationManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_Notifications(kNotificationCount)
{
}

const char* NotificationManager::GetNotificationName(int notification)
{
    return notification >= 0 && notification < kNotificationCount ? kNotificationNames[notification] : "";
}

int NotificationManager::GetNotificationID(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < kNotificationCount; ++i)
        if (std::strcmp(kNotificationNames[i], name) == 0)
            return i;
    return -1;
}

bool NotificationManager::IsValidNotification(int notification) const
{
    if (notification >= 0 && static_cast<std::size_t>(notification) < m_Notifications.size())
        return true;
    ErrorString(Format("Notification %d does not exist", notification));
    return false;
}

void NotificationManager::AddNotification(int notification, NotificationCallback callback, void* userData,
                                          Object* target)
{
    if (!IsValidNotification(notification))
        return;
    if (callback == nullptr)
    {
        ErrorString(Format("Notification %s registered without a callback", GetNotificationName(notification)));
        return;
    }
    const int key = target != nullptr ? target->GetInstanceID() : 0;
    // multimap::insert places an equal key after the existing ones.
    m_Notifications[static_cast<std::size_t>(notification)].insert({key, Registration{userData, callback}});
}

bool NotificationManager::RemoveNotification(int notification, void* userData)
{
    if (!IsValidNotification(notification))
        return false;
    RegistrationMap& map = m_Notifications[static_cast<std::size_t>(notification)];
    bool removed = false;
    for (auto it = map.begin(); it != map.end();)
    {
        if (it->second.userData == userData)
        {
            it = map.erase(it);
            removed = true;
        }
        else
        {
            ++it;
        }
    }
    return removed;
}

void NotificationManager::PostNotification(int notification, Object* target)
{
    if (!IsValidNotification(notification))
        return;
    const int key = target != nullptr ? target->GetInstanceID() : 0;
    RegistrationMap& map = m_Notifications[static_cast<std::size_t>(notification)];
    auto range = map.equal_range(key);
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
        // A listener registered twice for one target hears the post once.
        bool seen = false;
        for (std::size_t j = 0; j < i && !seen; ++j)
            seen = pending[j].userData == registration.userData && pending[j].callback == registration.callback;
        if (seen)
            continue;
        bool stillRegistered = false;
        auto current = map.equal_range(key);
        for (auto it = current.first; it != current.second; ++it)
        {
            if (it->second.userData == registration.userData && it->second.callback == registration.callback)
            {
                stillRegistered = true;
                break;
            }
        }
        if (stillRegistered)
            registration.callback(target, registration.userData);
    }
}

std::size_t NotificationManager::GetRegistrationCount(int notification) const
{
    if (notification < 0 || static_cast<std::size_t>(notification) >= m_Notifications.size())
        return 0;
    return m_Notifications[static_cast<std::size_t>(notification)].size();
}

template<class TransferFunction>
void NotificationManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

NotificationManager* GetNotificationManagerPtr()
{
    return static_cast<NotificationManager*>(GetManagerPtrFromTable(kManagerNotificationManager));
}

NotificationManager& GetNotificationManager()
{
    return *GetNotificationManagerPtr();
}

void PostDestroyedComponentNotification(Object& component)
{
    if (NotificationManager* manager = GetNotificationManagerPtr())
        manager->PostNotification(kNotificationDestroyedComponent, &component);
}

IMPLEMENT_CLASS(NotificationManager)
IMPLEMENT_OBJECT_SERIALIZE(NotificationManager)
