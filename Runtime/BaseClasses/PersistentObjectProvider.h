#pragma once
// What the object layer asks of the persistent manager: loading file objects
// by instance ID and converting references. The persistent manager implements
// this interface and installs itself; with none installed, no object can be
// loaded from a file and no reference has a file place.

class Object;

class PersistentObjectProvider
{
public:
    virtual ~PersistentObjectProvider() = default;

    // Reads the object (awakened with mode 1) and returns it, or nullptr when
    // the ID has no file or the file cannot be read.
    virtual Object* LoadObject(int instanceID) = 0;
    // True when the object can be had from a file.
    virtual bool IsObjectAvailable(int instanceID) = 0;
    // Reads the object from any thread under the provider's own lock and
    // queues it for awakening on the main thread.
    virtual Object* ReadObjectThreaded(int instanceID) = 0;
    // (file index, path ID) of the file being read or written <-> instance ID.
    virtual int LocalFileIDToInstanceID(int localFileID, int pathID) = 0;
    virtual void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID) = 0;
    // Forgets the object's place in its file (mode: UnpersistMode). May be
    // called with the instance-ID map held; it must not then wait for the
    // provider's lock.
    virtual void MakeObjectUnpersistent(int instanceID, int mode) = 0;
    // The provider's own lock, which ranks before the instance-ID map mutex:
    // code that destroys or clones objects under the map takes it first.
    virtual void Lock() {}
    virtual void Unlock() {}
};

// What MakeObjectUnpersistent does to the object's entry in its file.
enum UnpersistMode
{
    // Closing a scene: the entry stays, the object can be read again.
    kUnpersistKeepFileEntry = 0,
    // Deleting the object: the entry becomes destroyed.
    kUnpersistDeleteObject = 1,
    // Marks the entry destroyed as well; no engine caller passes it.
    kUnpersistDestroyFileEntry = 2,
};

// nullptr removes the provider.
void SetPersistentObjectProvider(PersistentObjectProvider* provider);
PersistentObjectProvider* GetPersistentObjectProvider();

// nullptr for id <= 0 (only positive IDs live in files), else the provider's load.
Object* LoadObjectFromPersistentManager(int instanceID);

// Destroys an object read from a file that never joined the scene: one read
// only in part, or a second copy read under an ID another object holds. It
// leaves the instance-ID map (only when the map holds this very object),
// loses its ID and its links, and is destroyed the way a file object is, so
// it loads, destroys and touches no other object, and its file entry stays
// as it is.
void DiscardObject(Object* object);
// Without a provider: 0, and (0, 0).
int LocalFileIDToInstanceID(int localFileID, int pathID);
void InstanceIDToLocalFileID(int instanceID, int& localFileID, int& pathID);
