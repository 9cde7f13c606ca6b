#pragma once
// Functions run later on behalf of objects: script invokes and repeating
// invokes, coroutine resumption, delayed destruction, waits for downloads and
// loads. Calls are kept ordered by due time; the player loop runs a pass at
// fixed points of the frame, and each pass runs the due calls whose mode
// shares a bit with the pass's mask. A call whose object is gone at its due
// time is dropped (its clean-up runs).

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Utilities/MemoryPool.h"

#include <cstdint>
#include <map>

// Mode bits of a call; a pass runs calls that share a bit with its mask.
enum DelayedCallMode
{
    kRunFixedFrameRate = 1,      // after every physics step
    kRunDynamicFrameRate = 2,    // after the Update pass and after the LateUpdate pass
    kRunStartupFrame = 4,        // before the fixed-step loop
    kWaitForNextFrame = 8,       // not a pass: not before the next frame
    kAfterLoadingCompleted = 16, // once, when the first level has loaded
    kEndOfFrame = 32,            // after the GUI repaint
};

class DelayedCallManager : public GlobalGameManager
{
    REGISTER_DERIVED_CLASS(DelayedCallManager, GlobalGameManager)
    DECLARE_OBJECT_SERIALIZE(DelayedCallManager)
public:
    using CallbackFunction = void (*)(Object* object, void* userData);
    using CleanupFunction = void (*)(void* userData);
    using MatchFunction = bool (*)(void* callUserData, void* matchData);

    DelayedCallManager(BaseAllocator* allocator, ObjectCreationMode mode);
    // Runs the clean-up of every remaining call.
    ~DelayedCallManager() override;

    // Schedules function(object, userData) at the active time + delay (a delay
    // of 0 means due at once; negative delays are due at once too). A non-zero
    // repeat rate makes the call repeat every `repeatRate` seconds until it is
    // cancelled. `cleanup(userData)` runs when the call ends or is removed.
    void ScheduleCall(CallbackFunction function, Object* object, float delay = 0.0f, void* userData = nullptr,
                      float repeatRate = 0.0f, CleanupFunction cleanup = nullptr,
                      int mode = kRunFixedFrameRate | kRunDynamicFrameRate);

    // One pass: runs the due calls whose mode shares a bit with modeMask.
    void Update(int modeMask);

    void CancelAllCalls(Object* object);
    void CancelCallsOfEitherFunction(Object* object, CallbackFunction a, CallbackFunction b);
    // The object's calls of `function` for which match(call user data, data)
    // is true; with no match function, all of them.
    void CancelMatchingCalls(Object* object, CallbackFunction function, MatchFunction match, void* data);

    std::size_t GetCallCount() const { return m_Calls.size(); }
    bool HasCall(Object* object, CallbackFunction function) const;

private:
    struct Call
    {
        int earliestFrame = -1;
        float repeatRate = 0.0f;
        bool repeating = false;
        void* userData = nullptr;
        CallbackFunction function = nullptr;
        CleanupFunction cleanup = nullptr;
        int objectID = 0;
        int mode = 0;
        std::uint32_t serial = 0;
        // Pass in which a repeating call whose due time could not advance
        // (rate below the float resolution) last ran; it runs once per pass.
        std::uint32_t stuckInPass = 0;
    };
    // Due time -> call; equal due times keep scheduling order (a multimap
    // inserts at the end of an equal range). The nodes come from the shared
    // node pool, so scheduling and finishing calls leave the heap alone.
    using CallMap =
        std::multimap<float, Call, std::less<float>, PoolNodeAllocator<std::pair<const float, Call>>>;

    void Remove(CallMap::iterator it);
    template <class Predicate> void RemoveIf(Predicate predicate);

    CallMap m_Calls;
    CallMap::iterator m_NextIterator;
    std::uint32_t m_CallSerial = 0;
};

// Slot 9 of the managers table; only once the manager exists.
DelayedCallManager& GetDelayedCallManager();
DelayedCallManager* GetDelayedCallManagerPtr();
