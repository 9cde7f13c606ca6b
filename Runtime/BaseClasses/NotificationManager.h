#pragma once
// Notifications: an object registers interest in something that will happen
// to another object (the target); whoever makes it happen posts the
// notification for the target without knowing who listens. Every component
// posts "OnDestroyedComponent" (kOnDestroyedComponent) for itself when it is
// destroyed.
//
//   GetNotificationManager().AddNotification(kOnDestroyedComponent, &OnGone, this, component);
//   ...
//   GetNotificationManager().RemoveNotification(kOnDestroyedComponent, this);
//
// Notifications are the message identifiers with the option
// kUseNotificationManager; the manager numbers them by name when it is created.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"

#include <map>
#include <string>
#include <vector>

class NotificationManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(NotificationManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(NotificationManager)
public:
    using NotificationCallback = void (*)(Object* target, void* userData);

    // Numbers the notification set: each name's position in byte order is
    // the ID of every record of that name.
    NotificationManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // The names of the notification set in ID order.
    const std::vector<std::string>& GetNotificationNames() const { return m_Names; }

    // Registers callback(target, userData) for the target (nullptr: no
    // target), after every earlier registration for the same target.
    void AddNotification(const MessageIdentifier& notification, NotificationCallback callback, void* userData,
                         Object* target);
    // Erases every registration of the notification with this user data,
    // whatever its target; false when there was none.
    bool RemoveNotification(const MessageIdentifier& notification, void* userData);
    // Calls every registration for the target, earliest first. A
    // registration removed by an earlier callback of the same post is not
    // called, and a listener registered twice for the target is called once.
    // Registrations stay until their listener removes them.
    void PostNotification(const MessageIdentifier& notification, Object* target);

    // Registrations of the notification (all targets).
    std::size_t GetRegistrationCount(const MessageIdentifier& notification) const;

private:
    struct Registration
    {
        void* userData;
        NotificationCallback callback;
    };
    using RegistrationMap = std::multimap<int, Registration>;

    // The notification's map; nullptr (reported) for a record that is not a
    // numbered notification.
    RegistrationMap* FindMap(const MessageIdentifier& notification);

    std::vector<std::string> m_Names;
    std::vector<RegistrationMap> m_Notifications;
};

// Slot 12 of the managers table; nullptr while no manager is loaded.
NotificationManager* GetNotificationManagerPtr();
NotificationManager& GetNotificationManager();

// Posts "OnDestroyedComponent" for the component when a notification manager
// exists.
void PostDestroyedComponentNotification(Object& component);
