/*
 * Keeps callbacks in a multimap ordered by due time and runs the due ones in passes. ScheduleCall
 * stamps a call with the current pass number and Update raises that number first, so a call added
 * by a callback waits for a later pass. Update shares m_NextIterator with the removal methods,
 * which move it on when they erase the call it points at; this lets callbacks and clean-ups cancel
 * calls in the middle of a pass. Calls hold an instance ID instead of an object pointer, and
 * Update resolves it just before running the function.
 */
#include "Runtime/GameCode/DelayedCallManager.h"

#include "Runtime/BaseClasses/ManagerTable.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeUtility.h"

#include <vector>

DelayedCallManager::DelayedCallManager(BaseAllocator* allocator, ObjectCreationMode mode)
    : GlobalGameManager(allocator, mode), m_NextIterator(m_Calls.end())
{
}

DelayedCallManager::~DelayedCallManager()
{
    for (auto& entry : m_Calls)
        if (entry.second.cleanup != nullptr && entry.second.userData != nullptr)
            entry.second.cleanup(entry.second.userData);
    m_Calls.clear();
}

void DelayedCallManager::ScheduleCall(CallbackFunction function, Object* object, float delay, void* userData,
                                      float repeatRate, CleanupFunction cleanup, int mode)
{
    const TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    const int frame = time != nullptr ? time->GetFrameCount() : 0;
    // Moves the due time one second into the past: at time 10, a delay of 0 gives key 9, which
    // sorts ahead of calls due after 9.
    if (delay == 0.0f)
        delay = -1.0f;

    Call call;
    call.earliestFrame = (mode & kWaitForNextFrame) != 0 ? frame + 1 : -1;
    call.repeatRate = repeatRate;
    call.repeating = repeatRate != 0.0f;
    call.userData = userData;
    call.function = function;
    call.cleanup = cleanup;
    call.objectID = object != nullptr ? object->GetInstanceID() : 0;
    call.mode = mode;
    call.serial = m_CallSerial;
    m_Calls.emplace(static_cast<float>(now + static_cast<double>(delay)), call);
}

void DelayedCallManager::Update(int modeMask)
{
    const TimeManager* time = GetTimeManagerPtr();
    const float now = time != nullptr ? static_cast<float>(time->GetCurTime()) : 0.0f;
    const int frame = time != nullptr ? time->GetFrameCount() : 0;
    ++m_CallSerial;

    auto it = m_Calls.begin();
    while (it != m_Calls.end() && it->first <= now)
    {
        // Callbacks may add or remove any call; Remove keeps this position valid.
        m_NextIterator = std::next(it);
        const Call& call = it->second;
        // A skipped call keeps its place in the map, so a later pass can still run it.
        if ((call.mode & modeMask) == 0 || call.serial == m_CallSerial || frame < call.earliestFrame ||
            call.stuckInPass == m_CallSerial)
        {
            it = m_NextIterator;
            continue;
        }

        Object* object = PPtrBase::Resolve(call.objectID);
        if (object == nullptr)
        {
            // The clean-up run by Remove may cancel further calls and so move m_NextIterator,
            // which is why it is read again afterwards.
            Remove(it);
            it = m_NextIterator;
            continue;
        }

        if (!call.repeating)
        {
            // The node is erased before the function runs, so a callback that cancels its object's
            // calls cannot find this one and the clean-up runs once, afterwards. The copy is
            // needed because `call` refers into the erased node.
            const Call copy = call;
            m_Calls.erase(it);
            copy.function(object, copy.userData);
            if (copy.cleanup != nullptr && copy.userData != nullptr)
                copy.cleanup(copy.userData);
        }
        else
        {
            // The copy keeps the old serial: when its new due time is still
            // due, this pass reaches it again and the call catches up on
            // every missed period.
            Call copy = call;
            // Without kWaitForNextFrame, a call with key 10 and rate 0.5 met at time 11.2 runs for
            // 10, 10.5 and 11 in this pass and is left at 11.5.
            const float due = it->first + copy.repeatRate;
            if ((copy.mode & kWaitForNextFrame) != 0)
                copy.earliestFrame = frame + 1;
            // At 131072 seconds neighbouring floats are 1/64 apart, so adding 0.005 changes
            // nothing; without this mark the pass would meet the copy again without end.
            if (due == it->first)
                copy.stuckInPass = m_CallSerial;
            // The next repeat is stored before the callback runs, so the callback can cancel it.
            m_Calls.emplace(due, copy);
            // The copy may sit between this call and the one that followed it.
            m_NextIterator = std::next(it);
            m_Calls.erase(it);
            copy.function(object, copy.userData);
        }
        it = m_NextIterator;
    }
    m_NextIterator = m_Calls.end();
}

void DelayedCallManager::Remove(CallMap::iterator it)
{
    // Has to come before the erase, which invalidates iterators to this node but leaves those to
    // other nodes usable.
    if (it == m_NextIterator)
        ++m_NextIterator;
    const Call call = it->second;
    m_Calls.erase(it);
    if (call.cleanup != nullptr && call.userData != nullptr)
        call.cleanup(call.userData);
}

template <class Predicate> void DelayedCallManager::RemoveIf(Predicate predicate)
{
    // Erase first, then run the clean-ups, so a clean-up that cancels further
    // calls never meets a half-walked collection.
    std::vector<Call> removed;
    for (auto it = m_Calls.begin(); it != m_Calls.end();)
    {
        auto next = std::next(it);
        if (predicate(it->second))
        {
            if (it == m_NextIterator)
                m_NextIterator = next;
            removed.push_back(it->second);
            m_Calls.erase(it);
        }
        it = next;
    }
    for (const Call& call : removed)
        if (call.cleanup != nullptr && call.userData != nullptr)
            call.cleanup(call.userData);
}

void DelayedCallManager::CancelAllCalls(Object* object)
{
    // A null object gives ID 0, which is also what ScheduleCall stores for calls without an
    // object, so those are the ones cancelled.
    const int id = object != nullptr ? object->GetInstanceID() : 0;
    RemoveIf([id](const Call& call) { return call.objectID == id; });
}

void DelayedCallManager::CancelCallsOfEitherFunction(Object* object, CallbackFunction a, CallbackFunction b)
{
    const int id = object != nullptr ? object->GetInstanceID() : 0;
    RemoveIf([=](const Call& call)
             { return call.objectID == id && (call.function == a || call.function == b); });
}

void DelayedCallManager::CancelMatchingCalls(Object* object, CallbackFunction function, MatchFunction match,
                                             void* data)
{
    const int id = object != nullptr ? object->GetInstanceID() : 0;
    // The match function runs while RemoveIf holds an iterator to the following call, so it must
    // not remove calls itself.
    RemoveIf(
        [=](const Call& call)
        {
            return call.objectID == id && call.function == function &&
                   (match == nullptr || match(call.userData, data));
        });
}

bool DelayedCallManager::HasCall(Object* object, CallbackFunction function) const
{
    // The map is ordered by time, not by object, so the calls are checked one by one. A one-shot
    // call is no longer found from inside its own callback.
    const int id = object != nullptr ? object->GetInstanceID() : 0;
    for (const auto& entry : m_Calls)
        if (entry.second.objectID == id && entry.second.function == function)
            return true;
    return false;
}

DelayedCallManager* GetDelayedCallManagerPtr()
{
    return static_cast<DelayedCallManager*>(GetManagerPtrFromTable(kManagerDelayedCallManager));
}

DelayedCallManager& GetDelayedCallManager()
{
    return *GetDelayedCallManagerPtr();
}

// The pending calls are run-time state; nothing is serialized.
template <class TransferFunction> void DelayedCallManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_CLASS(DelayedCallManager)
IMPLEMENT_OBJECT_SERIALIZE(DelayedCallManager)
