#pragma once
// Script coroutines: a managed enumerator (IEnumerator) that a script method
// returned, or that StartCoroutine was given, stepped by the engine. Each
// step calls MoveNext and reads Current; the yielded value says when the next
// step runs:
//
//   null or any other value   after the next frame's Update pass
//   WaitForSeconds(s)         after the Update pass at least s seconds later
//   WaitForFixedUpdate        after the next fixed step
//   WaitForEndOfFrame         at the end of the frame
//   a Coroutine               within the step in which that coroutine ends
//                             (one waiter per coroutine)
//   WWW / AsyncOperation /    once the download / operation / keyboard is
//   iPhoneKeyboard            done
//
// A record is reference counted: the creator holds one while starting, a
// step one while it runs, and every pending continuation (a delayed call, an
// operation's callback, a download or keyboard wait, a waiter link) one,
// dropped through Release when it fires or is cancelled. A managed Coroutine
// object that refers to the record keeps it (not its behaviour) alive until
// the object is finalised. Main thread only; the finaliser's release is
// queued (ManagedReleaseQueue.h).

#include "Runtime/Utilities/LinkedList.h"

#include <cstdint>

class AsyncOperation;
class MonoBehaviour;
class Object;
typedef struct _MonoMethod MonoMethod;
typedef struct _MonoObject MonoObject;

struct Coroutine;
using CoroutineList = List<Coroutine>;
struct Coroutine
{
    MonoObject* enumerator = nullptr;
    std::uint32_t handle = 0; // pinned strong handle on the enumerator
    MonoMethod* startedMethod = nullptr;
    MonoMethod* moveNext = nullptr;
    MonoMethod* current = nullptr;
    MonoBehaviour* owner = nullptr; // cleared when the behaviour stops its coroutines
    int refCount = 1;
    bool managedReference = false;       // a managed Coroutine object holds the record
    Coroutine* waiter = nullptr;         // the coroutine that waits for this one
    Coroutine* waitedFor = nullptr;      // the coroutine this one waits for
    AsyncOperation* operation = nullptr; // held (one reference) while yielded
    ListNode<Coroutine> node{this};      // in the owner's list

    // A new record holding the creator's reference and a handle on the
    // enumerator; not yet in a list.
    static Coroutine* Create(MonoObject* enumerator, MonoMethod* startedMethod, MonoMethod* moveNext,
                             MonoMethod* current, MonoBehaviour* owner);
    // One step.
    static void Run(Coroutine* coroutine);
    // The continuation handed to the delayed calls and the waitable objects:
    // steps the coroutine when object is its owner.
    static void ContinueCallback(Object* object, void* coroutine);
    // Drops one reference (also a delayed call's clean-up).
    static void Release(Coroutine* coroutine);
    static void CleanupCallback(void* coroutine);
    // The managed Coroutine object lets go of the record.
    static void ReleaseFromManaged(Coroutine* coroutine);

    // Stops the coroutines of a behaviour's list: cancels their pending
    // delayed calls and download waits, unlinks every record and clears its
    // owner, drops a waiter link and detaches an operation's callback; the
    // rest goes with the references still held.
    static void StopAll(CoroutineList& coroutines, Object* owner);

    // The record kept in a managed Coroutine object's first field.
    static Coroutine* FromManaged(MonoObject* managed);

    // Live records (tests and leak checks).
    static int GetLiveCount();
};
