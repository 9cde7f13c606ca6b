#pragma once
// Notifications: an object registers interest in something that will happen
// to another object (the target); whoever makes it happen posts the
// notification for the target without knowing who listens. Every component
// posts "OnDestroyedComponent" for itself when it is destroyed.
//
//   GetNotificationManager().AddNotification(kNotificationDestroyedComponent, &OnGone, this, component);
//   ...
//   GetNotificationManager().RemoveNotification(kNotificationDestroyedComponent, this);

#include "Runtime/BaseClasses/GameManager.h"

#include <map>
#include <vector>

// Notification IDs (the names in byte order, numbered from 0).
enum NotificationID
{
    kNotificationDestroyedComponent = 0, // "OnDestroyedComponent"
    kNotificationCount = 1,
};

class NotificationManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(NotificationManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(NotificationManager)
public:
    using NotificationCallback = void (*)(Object* target, void* userData);

    NotificationManager(BaseAllocator* allocator, ObjectCreationMode mode);

    // The notification's name ("OnDestroyedComponent"), or "" out of range.
    static const char* GetNotificationName(int notification);
    // The ID of a notification name, or -1.
    static int GetNotificationID(const char* name);

    // Registers callback(target, userData) for the target (nullptr: no
    // target), after every earlier registration for the same target.
    void AddNotification(int notification, NotificationCallback callback, void* userData, Object* target);
    // Erases every registration of the notification with this user data,
    // whatever its target; false when there was none.
    bool RemoveNotification(int notification, void* userData);
    // Calls every registration for the target, earliest first. A
    // registration removed by an earlier callback of the same post is not
    // called. Registrations stay until their listener removes them.
    void PostNotification(int notification, Object* target);

    // Registrations of the notification (all targets).
    std::size_t GetRegistrationCount(int notification) const;

private:
    struct Registration
    {
        void* userData;
        NotificationCallback callback;
    };
    using RegistrationMap = std::multimap<int, Registration>;

    bool IsValidNotification(int notification) const;

    std::vector<RegistrationMap> m_Notifications;
};

// Slot 12 of the managers table; nullptr while no manager is loaded.
NotificationManager* GetNotificationManagerPtr();
NotificationManager& GetNotificationManager();

// Posts "OnDestroyedComponent" for the component when a notification manager
// exists.
void PostDestroyedComponentNotification(Object& component);
