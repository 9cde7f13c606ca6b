#pragma once
// Objects read away from the main thread wait here, created but neither in
// the instance-ID map nor awakened, until the main thread integrates them:
// within a per-frame budget while a loading thread waits for the queue to
// empty, all at once when a level is activated, or one by one when the main
// thread needs a particular object early. Entries leave in the order they
// came, and each ID has at most one entry.
//
// The reader adds an entry before it reads the object and completes it after
// the read; the main thread only takes completed entries. The queue also
// keeps the being-read set: the IDs of single reads since the last batch load
// ended, which batch loads skip.
//
// Entries of a batch whose IDs are known to be distinct and not queued
// (AddToBatch) are indexed by ID only when something first looks an ID up,
// so a whole-file load that is integrated all at once never builds an index.
// Entries lie side by side in queue order; one that leaves from the middle
// keeps its slot, marked removed, until the entries before it have left.
//
// Locks, where they nest: the persistent manager's mutex, then this queue's
// mutex, then the instance-ID map mutex. Awakening may load from files under
// the manager mutex, so nothing is awakened with the queue mutex held.

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Object;

class IntegrationQueue
{
public:
    // One object read (or being read) away from the main thread.
    struct Entry
    {
        int instanceID = 0;
        // The object's class ID, noted while the object is at hand.
        int classID = 0;
        Object* object = nullptr;
        std::atomic<bool> completed{false};
        // In m_Index; entries added by AddToBatch wait for the first lookup.
        bool indexed = false;
        // Left the queue; the slot goes once no live entry is before it.
        bool removed = false;
        // Added by AddGroupToBatch and not read yet. Only the thread running
        // that batch (under the persistent manager's mutex) reads or clears
        // it.
        bool ahead = false;
    };

    IntegrationQueue();
    // Deletes what was never integrated (DeleteUnintegrated).
    ~IntegrationQueue();
    IntegrationQueue(const IntegrationQueue&) = delete;
    IntegrationQueue& operator=(const IntegrationQueue&) = delete;

    // Reading side. Add appends an entry (no object, not completed); the
    // entry stays in place until it is integrated.
    Entry& Add(int instanceID);
    // A batch read's Add: no entry (nullptr) when the ID is queued already, in
    // the being-read set (a nested single read may have put it there) or in
    // the instance-ID map (the main thread may have loaded it from inside a
    // batch it runs).
    Entry* AddUnlessQueued(int instanceID);
    // The same for a batch whose IDs are distinct and were not queued when it
    // began (ClearQueued under the persistent manager's mutex, which every
    // add holds): only the being-read set is checked, and the entry is
    // indexed on the first lookup instead of now.
    Entry* AddToBatch(int instanceID);
    // AddToBatch for the next IDs of a batch at once, under one lock: the
    // entries are added ahead of their reads (marked ahead), and entries[k]
    // is nullptr for a 0 ID and for one in the being-read set. Until its read
    // starts an entry looks like one being read; FindAhead lets a read nested
    // in the batch read it in its place.
    void AddGroupToBatch(const int* instanceIDs, std::size_t count, Entry** entries);
    // The ID's entry while it is added ahead of its read, or nullptr.
    Entry* FindAhead(int instanceID);
    // After the read: the entry takes the object (none when the read produced
    // nothing), which is prepared on this thread, and becomes completed.
    static void Complete(Entry& entry, Object* object);
    void MarkBeingRead(int instanceID);
    // A batch load ended: the being-read set empties.
    void EndBatchLoad();
    // Blocks until the main thread has emptied the queue, woken by the
    // integration that empties it. `integrationWanted`, when given, is posted
    // once the wait has begun, for a main thread that sleeps until there is
    // something to integrate.
    void WaitUntilEmpty(Semaphore* integrationWanted = nullptr);
    // True while a loading thread waits in WaitUntilEmpty.
    bool IsWaiting() const { return m_Waiting.load(); }

    // Lookups from either side.
    bool IsEmpty();
    // True when an entry has the ID or it is in the being-read set.
    bool IsQueuedOrBeingRead(int instanceID);
    // The object of the ID's entry once it is read, or nullptr.
    Object* Find(int instanceID);
    // The ID's object when it is queued (nullptr while its read runs) or in
    // the instance-ID map, both looked up under the queue mutex, which an
    // integration holds while it moves an entry into the map; false when it
    // is in neither.
    bool FindQueuedOrRegistered(int instanceID, Object*& object);
    // Sets to 0 every ID that has an entry.
    void ClearQueued(std::vector<int>& instanceIDs);

    // Main thread. Take integrates the ID's completed entry and returns its
    // object; an entry whose read has not finished is reported and stays
    // (stillBeingRead is set), and an ID without an entry gives nullptr.
    Object* Take(int instanceID, bool* stillBeingRead = nullptr);
    // Registers every completed object and awakens them all (mode 3) in the
    // class order of LoadedObjectAwakeQueue; entries still being read stay.
    void IntegrateAll();
    // Integrates entries in order until the queue is empty or `budgetSeconds`
    // has passed (always at least one), only while a loading thread waits in
    // WaitUntilEmpty. Never blocks: a busy queue mutex ends the call.
    void Integrate(double budgetSeconds);
    // The clock of the budgeted integration (seconds); null restores the
    // monotonic clock.
    void SetClock(double (*clock)()) { m_Clock.store(clock); }

    // Deletes the objects of every entry, which were never registered, and
    // empties the queue and the being-read set.
    void DeleteUnintegrated();

private:
    // Entries in queue order, in segments of consecutive memory (a large
    // load's entries are walked front to back). Appending keeps every entry
    // where it is (a reader completes its entry after the read, while others
    // are added), as does removing at the front. Emptied, it keeps one
    // segment for the next entries.
    class Entries
    {
    public:
        Entry& EmplaceBack();
        Entry& Front() { return At(m_Head); }
        void PopFront();
        std::size_t Size() const { return m_Size; }
        void Clear();
        // f(entry) for every entry from the one at `position` (0 = front) on.
        template <class F> void ForEachFrom(std::size_t position, F&& f)
        {
            for (std::size_t k = m_Head + position; k < m_Head + m_Size; ++k)
                f(At(k));
        }

    private:
        static constexpr std::size_t kSegmentEntries = 1024;
        struct Segment
        {
            alignas(Entry) std::byte bytes[kSegmentEntries * sizeof(Entry)];
        };
        Entry& At(std::size_t slot)
        {
            return reinterpret_cast<Entry*>(
                m_Segments[slot / kSegmentEntries]->bytes)[slot % kSegmentEntries];
        }
        std::deque<std::unique_ptr<Segment>> m_Segments;
        // Slot of the front entry in the first segment.
        std::size_t m_Head = 0;
        std::size_t m_Size = 0;
    };
    static constexpr std::size_t kNoneUnindexed = ~std::size_t(0);

    // The caller holds m_Mutex.
    // Appends an entry for the ID, indexed now or left for IndexPending.
    Entry& Append(int instanceID, bool index);
    bool IsBeingRead(int instanceID) const;
    // Indexes the entries AddToBatch left unindexed.
    void IndexPending();
    Entry* FindUnlocked(int instanceID);
    // The entry leaves the queue: its slot is marked removed, and dropped
    // with the removed slots at the front (Erase, or DropRemovedFront after
    // several Unlinks).
    void Unlink(Entry& entry);
    void Erase(Entry& entry);
    void DropRemovedFront();
    void Clear();

    // Registers the object of a completed entry taken off the queue, unless
    // another object holds its ID already: then nullptr comes back and the
    // copy is handed out in `dropped`, for the caller to discard
    // (DiscardObject) once it has released its locks. The caller holds the
    // instance-ID map mutex.
    static Object* RegisterUnlocked(Object* object, Object*& dropped);
    // Reports an object read while another holds its ID; returns it for
    // DiscardObject.
    static Object* DropSecondCopy(Object* object);

    // Queue order; the front slot is live whenever any entry is.
    Entries m_Entries;
    std::size_t m_Live = 0;
    // Queued entries by ID, but for those from position m_FirstUnindexed on
    // that are not marked indexed (kNoneUnindexed when every entry is).
    std::unordered_map<int, Entry*> m_Index;
    std::size_t m_FirstUnindexed = kNoneUnindexed;
    // IDs read by single reads since the last batch load ended.
    std::unordered_set<int> m_BeingRead;
    Mutex m_Mutex;
    std::atomic<bool> m_Waiting{false};
    // Posted when an integration empties the queue while a loading thread waits.
    Semaphore m_Emptied;
    std::atomic<double (*)()> m_Clock{nullptr};
};
