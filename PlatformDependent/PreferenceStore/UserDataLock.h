#pragma once
// The user-data folder belongs to one player at a time. A player takes a lock
// on its "Player.lock" (flock) at start and holds it for the run; the system
// lets it go when the process ends, however it ends. A second player started
// on a folder in use says so and plays on, but writes nothing there: the
// saved preferences, the plugins' files and the documents (mail drafts,
// screenshots) stay as the first player saves them, and its quit names what
// it could not save and why. A lock that cannot be taken (a lock file of
// another user's that cannot even be read, a file system without locks, a
// lock file that is neither a regular file nor a folder: a FIFO, a symbolic
// link, which is never followed) is taken for a folder in use: said once,
// and nothing is written there.
//
//   UserDataLock lock;
//   std::string told;
//   if (!lock.Acquire(folder, &told)) ...  // writes into folder are refused
//   UserDataWriteRefusal(folder + "/Preferences.txt")  // the reason, or ""

#include <functional>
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

    // Takes the folder's lock (the folder is made when missing). False when
    // another process holds it or it cannot be taken: that is reported in one
    // line, and from then on writes into the folder are refused
    // (UserDataWriteRefusal); *told (when given) then says it to the player
    // in a sentence of its own, for a box: paths in it printable and, when
    // long, shortened in their middle.
    bool Acquire(const std::string& folder, std::string* told = nullptr);

private:
    int m_Fd = -1;
    std::string m_RefusedFolder;
};

// Why nothing may be written at path: "the user-data folder is in use by
// another player" when path lies in a folder whose lock another player held
// at start, "the user-data folder could not be locked" when it lies in one
// whose lock could not be taken; empty otherwise.
std::string UserDataWriteRefusal(const std::string& path);

// Opens a lock file for flock, made when missing: for writing where the
// player may, else for reading (a folder, another user's file), which flock
// takes as well. -1 with the reason in why when it cannot be opened. Nothing
// that is not a file or a folder is opened, as a look before the open sees
// (a FIFO, a socket, a device), and a link is never followed, even one put
// there after the look (a dangling one would make a file where it points).
// afterLook (tests) runs between the look and the open.
int OpenUserDataLockFile(const std::string& path, std::string& why,
                         const std::function<void()>& afterLook = nullptr);
