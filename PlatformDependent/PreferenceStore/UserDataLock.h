#pragma once
// The user-data folder belongs to one player at a time. A player takes a lock
// on its "Player.lock" (flock) at start and holds it for the run; the system
// lets it go when the process ends, however it ends. A second player started
// on a folder in use says so and plays on, but writes nothing there: the
// saved preferences and the plugins' files stay as the first player saves
// them, and its quit names what it could not save and why.
//
//   UserDataLock lock;
//   if (!lock.Acquire(folder)) ...   // in use: writes into folder are refused
//   UserDataWriteRefusal(folder + "/Preferences.txt")  // the reason, or ""

#include <string>

class UserDataLock
{
public:
    static constexpr const char* kLockFileName = "Player.lock";

    UserDataLock() = default;
    // Lets the lock go and, when it could not be had, allows writes again.
    ~UserDataLock();
    UserDataLock(const UserDataLock&) = delete;
    UserDataLock& operator=(const UserDataLock&) = delete;

    // Takes the folder's lock (the folder is made when missing). False only
    // when another process holds it: that is reported, and from then on
    // writes into the folder are refused (UserDataWriteRefusal). A lock file
    // that cannot be made (a folder that cannot be written) takes no lock;
    // the writes then fail and are reported as they happen.
    bool Acquire(const std::string& folder);
    bool IsHeld() const { return m_Fd >= 0; }

private:
    int m_Fd = -1;
    std::string m_RefusedFolder;
};

// Why nothing may be written at path: "the user-data folder is in use by
// another player" when path lies in a folder whose lock another player held
// at start; empty otherwise.
std::string UserDataWriteRefusal(const std::string& path);
