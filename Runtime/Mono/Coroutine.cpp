/*
 * Steps script coroutines and arranges their next step. Run calls MoveNext, then Current, and
 * hands the yielded value to ContinueAfterYield, which registers a continuation with the delayed
 * calls, another coroutine, an operation or the platform. When that wait ends, ContinueCallback
 * checks the owner and calls Run again. Each registered continuation carries one reference, and
 * its clean-up drops it through Release, which takes the record apart at zero. StopAll clears the
 * owner, so a wait that ends later finds nothing to step.
 */
#include "Runtime/Mono/Coroutine.h"

#include "Runtime/Export/AsyncOperationBindings.h"
#include "Runtime/Export/iPhoneKeyboardBindings.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/PlatformServices.h"
#include "Runtime/Mono/CommonMonoClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoExceptions.h"
#include "Runtime/Mono/MonoIncludes.h"
#include "Runtime/Mono/MonoUtility.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/ServiceSlot.h"

namespace
{
// After the Update pass, not before the next frame.
constexpr int kNextFrameModes = kWaitForNextFrame | kRunDynamicFrameRate;

int gLiveCoroutines = 0;

int OwnerInstanceID(const Coroutine* coroutine)
{
    return coroutine->owner != nullptr ? coroutine->owner->GetInstanceID() : 0;
}

// The address a managed handle object (Coroutine, WWW) keeps in "m_Ptr".
void* HandleFieldValue(MonoObject* object)
{
    // A null object or a class without the field gives a null address, which callers must test.
    MonoClassField* field =
        object ? mono_class_get_field_from_name(mono_object_get_class(object), "m_Ptr") : nullptr;
    void* value = nullptr;
    if (field != nullptr)
        mono_field_get_value(object, field, &value);
    return value;
}

bool IsInstanceOf(MonoClass* klass, MonoClass* base)
{
    return base != nullptr && MonoClassIsSubclassOf(klass, base, false);
}

// A continuation through the delayed calls; the call holds one reference.
void Schedule(Coroutine* coroutine, float delay, int modes)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (calls == nullptr)
        return;
    // Counted only once a manager is known to exist; without one, no clean-up would ever drop the
    // reference.
    ++coroutine->refCount;
    calls->ScheduleCall(&Coroutine::ContinueCallback, coroutine->owner, delay, coroutine, 0.0f,
                        &Coroutine::CleanupCallback, modes);
}

void ResumeFromWait(void* behaviour, void* coroutine)
{
    Coroutine::ContinueCallback(static_cast<Object*>(behaviour), coroutine);
}

void ResumeFromKeyboard(Object* behaviour, void* coroutine)
{
    Coroutine::ContinueCallback(behaviour, coroutine);
}

// Matches one wait by its address, so that ending a download leaves the behaviour's other download
// waits running.
bool IsSameWait(void* callData, void* wait)
{
    return callData == wait;
}

// A download wait: a repeating delayed call every frame after the updates
// until the platform says the download is done (it then resumes the
// coroutine); its clean-up ends the wait, which drops the reference.
void CheckDownloadWait(Object* behaviour, void* wait)
{
    // False means the download is still running, and the repeating call checks again on its next
    // turn.
    if (!ServiceSlot<PlatformServices>::Get().StepDownloadWait(wait))
        return;
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelMatchingCalls(behaviour, &CheckDownloadWait, &IsSameWait, wait);
}

void EndDownloadWait(void* wait)
{
    ServiceSlot<PlatformServices>::Get().EndDownloadWait(wait);
}

bool WaitForDownload(Coroutine* coroutine, WWW* download)
{
    DelayedCallManager* calls = GetDelayedCallManagerPtr();
    if (calls == nullptr)
        return false;
    void* wait = ServiceSlot<PlatformServices>::Get().BeginDownloadWait(
        download, &ResumeFromWait, coroutine->owner, coroutine, &Coroutine::CleanupCallback);
    // Nothing has been counted yet, so the caller can fall back to a next-frame step.
    if (wait == nullptr)
        return false;
    ++coroutine->refCount;
    calls->ScheduleCall(&CheckDownloadWait, coroutine->owner, 0.0f, wait, -1.0f, &EndDownloadWait,
                        kNextFrameModes);
    return true;
}

// Decides when the coroutine goes on after yielding value.
void ContinueAfterYield(Coroutine* coroutine, MonoObject* value)
{
    if (value == nullptr)
    {
        Schedule(coroutine, 0.0f, kNextFrameModes);
        return;
    }
    const CommonMonoClasses& common = GetCommonMonoClasses();
    MonoClass* klass = mono_object_get_class(value);
    if (IsInstanceOf(klass, common.waitForSeconds))
    {
        // Stays 0 when the field cannot be found, which makes the wait a next-frame step.
        float seconds = 0.0f;
        if (MonoClassField* field = mono_class_get_field_from_name(common.waitForSeconds, "m_Seconds"))
            mono_field_get_value(value, field, &seconds);
        Schedule(coroutine, seconds, kNextFrameModes);
        return;
    }
    if (IsInstanceOf(klass, common.waitForFixedUpdate))
    {
        Schedule(coroutine, 0.0f, kRunFixedFrameRate);
        return;
    }
    if (IsInstanceOf(klass, common.waitForEndOfFrame))
    {
        Schedule(coroutine, 0.0f, kEndOfFrame);
        return;
    }
    if (IsInstanceOf(klass, common.coroutine))
    {
        Coroutine* other = Coroutine::FromManaged(value);
        // One that has already ended (no references left) never calls back:
        // go on next frame instead of waiting for ever.
        if (other == nullptr || other->refCount <= 0 || other == coroutine)
        {
            Schedule(coroutine, 0.0f, kNextFrameModes);
            return;
        }
        if (other->waiter != nullptr)
        {
            QUELT_LOG_AT("Another coroutine is already waiting for this coroutine!\nCurrently only one "
                         "coroutine can wait for another coroutine!",
                         kLogModeLog, OwnerInstanceID(coroutine));
            return;
        }
        // The two links are set and cleared together, and the pair carries one reference on the
        // waiter. Whoever breaks the link must also drop that reference: Run when the other
        // coroutine ends, Release when its record goes, or StopAll.
        other->waiter = coroutine;
        coroutine->waitedFor = other;
        ++coroutine->refCount;
        return;
    }
    if (IsInstanceOf(klass, common.www))
    {
        if (auto* download = static_cast<WWW*>(HandleFieldValue(value)))
            if (WaitForDownload(coroutine, download))
                return;
        Schedule(coroutine, 0.0f, kNextFrameModes);
        return;
    }
    if (IsInstanceOf(klass, common.asyncOperation))
    {
        AsyncOperation* operation = GetAsyncOperationOfMonoObject(value);
        if (operation == nullptr || operation->IsDone())
        {
            Schedule(coroutine, 0.0f, kNextFrameModes);
            return;
        }
        if (operation->HasCoroutineCallback())
        {
            ErrorString("This asynchronous operation is already being yielded from another coroutine. An "
                        "asynchronous operation can only be yielded once.");
            Schedule(coroutine, 0.0f, kNextFrameModes);
            return;
        }
        ++coroutine->refCount;
        operation->SetCoroutineCallback(&Coroutine::ContinueCallback, coroutine->owner, coroutine,
                                        &Coroutine::CleanupCallback);
        // The record holds one reference on the operation, so yielding the same one again must not
        // retain it twice. The new operation is retained before the old one is released.
        if (coroutine->operation != operation)
        {
            operation->Retain();
            if (coroutine->operation != nullptr)
                coroutine->operation->Release();
            coroutine->operation = operation;
        }
        return;
    }
    if (IsInstanceOf(klass, common.iPhoneKeyboard))
    {
        if (const KeyboardRecord* keyboard = GetKeyboardRecordOfMonoObject(value))
        {
            // Counted before the call, so the record is covered if the platform ends the wait at
            // once. On refusal a plain decrement is enough, because the continuation or creator
            // that led to this step still holds a reference.
            ++coroutine->refCount;
            if (ServiceSlot<PlatformServices>::Get().WaitForKeyboard(
                    keyboard, &ResumeFromKeyboard, coroutine->owner, coroutine, &Coroutine::CleanupCallback))
                return;
            --coroutine->refCount;
        }
    }
    Schedule(coroutine, 0.0f, kNextFrameModes);
}

bool ReadBooleanResult(MonoObject* result)
{
    return result != nullptr && *static_cast<MonoBoolean*>(mono_object_unbox(result)) != 0;
}

void DeleteRecord(Coroutine* coroutine)
{
    if (coroutine->handle != 0)
        mono_gchandle_free(coroutine->handle);
    --gLiveCoroutines;
    delete coroutine;
}
} // namespace

Coroutine* Coroutine::Create(MonoObject* enumerator, MonoMethod* startedMethod, MonoMethod* moveNext,
                             MonoMethod* current, MonoBehaviour* owner)
{
    auto* coroutine = new Coroutine();
    ++gLiveCoroutines;
    coroutine->enumerator = enumerator;
    // Pinned, because the record keeps the raw enumerator pointer: the managed object may neither
    // move nor be collected until DeleteRecord frees the handle.
    coroutine->handle = mono_gchandle_new(enumerator, 1);
    coroutine->startedMethod = startedMethod;
    coroutine->moveNext = moveNext;
    coroutine->current = current;
    coroutine->owner = owner;
    return coroutine;
}

// The caller must hold a reference besides the one taken here. Stepped from a delayed call, the
// count goes from 1 to 2. If MoveNext stops the coroutine, cancelling the call drops it to 1, the
// Release below takes the record apart, and Run returns without touching it again. A count still
// at 2 means the record outlives that Release, and the step may go on.
void Coroutine::Run(Coroutine* coroutine)
{
    ++coroutine->refCount;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(coroutine->moveNext, coroutine->enumerator, nullptr, &exception);
    const bool more = exception == nullptr && ReadBooleanResult(result);
    // Both values are read before Release, which may delete the record.
    const int context = OwnerInstanceID(coroutine);
    const int count = coroutine->refCount;
    Release(coroutine);
    if (exception != nullptr)
        LogMonoException(exception, context);
    // Released while MoveNext ran: the coroutine was stopped.
    if (count == 1 || exception != nullptr)
        return;

    if (!more)
    {
        // The links are cleared before the waiter runs, so it can wait for something else in that
        // very step. Its link reference is dropped only afterwards and keeps it alive meanwhile. A
        // waiter already stopped is released without a step.
        if (Coroutine* waiter = coroutine->waiter)
        {
            waiter->waitedFor = nullptr;
            coroutine->waiter = nullptr;
            if (waiter->owner != nullptr)
                Run(waiter);
            Release(waiter);
        }
        return;
    }
    // A coroutine stopped during MoveNext can still have references elsewhere; its Current is not
    // read.
    if (coroutine->owner == nullptr)
        return;

    exception = nullptr;
    MonoObject* value = mono_runtime_invoke(coroutine->current, coroutine->enumerator, nullptr, &exception);
    if (exception != nullptr)
    {
        LogMonoException(exception, context);
        return;
    }
    ContinueAfterYield(coroutine, value);
}

void Coroutine::ContinueCallback(Object* object, void* userData)
{
    auto* coroutine = static_cast<Coroutine*>(userData);
    // A stopped coroutine's wait may still end (a keyboard wait is not
    // cancelled with it): it just does not go on.
    if (coroutine->owner == nullptr)
        return;
    if (object != coroutine->owner)
    {
        ErrorString("Coroutine continue failure");
        return;
    }
    Run(coroutine);
}

void Coroutine::CleanupCallback(void* coroutine)
{
    Release(static_cast<Coroutine*>(coroutine));
}

// At zero the record leaves everything that points to it: its waiter, the coroutine it waits for,
// the owner's list and its operation. A waiter still linked here is released without being
// stepped, since this coroutine did not run to its end. If a managed object holds the record, it
// stays allocated with a count of zero, which ContinueAfterYield reads as already ended.
void Coroutine::Release(Coroutine* coroutine)
{
    if (--coroutine->refCount > 0)
        return;
    if (Coroutine* waiter = coroutine->waiter)
    {
        coroutine->waiter = nullptr;
        waiter->waitedFor = nullptr;
        Release(waiter);
    }
    if (Coroutine* waitedFor = coroutine->waitedFor)
    {
        waitedFor->waiter = nullptr;
        coroutine->waitedFor = nullptr;
    }
    coroutine->node.RemoveFromList();
    if (AsyncOperation* operation = coroutine->operation)
    {
        coroutine->operation = nullptr;
        operation->SetCoroutineCallback(nullptr, nullptr, nullptr, nullptr);
        operation->Release();
    }
    if (!coroutine->managedReference)
        DeleteRecord(coroutine);
}

// The managed hold is separate from refCount. With references left, only the flag is cleared and
// the last Release deletes the record; at zero, Release has already been through it and it is
// deleted here. A null record or one without a managed hold is ignored.
void Coroutine::ReleaseFromManaged(Coroutine* coroutine)
{
    if (coroutine == nullptr || !coroutine->managedReference)
        return;
    if (coroutine->refCount > 0)
    {
        coroutine->managedReference = false;
        return;
    }
    if (coroutine->node.IsInList())
    {
        AssertString("coroutine->m_Node.is_attached()");
        coroutine->node.RemoveFromList();
    }
    DeleteRecord(coroutine);
}

void Coroutine::StopAll(CoroutineList& coroutines, Object* owner)
{
    if (coroutines.IsEmpty())
        return;
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->CancelCallsOfEitherFunction(owner, &ContinueCallback, &CheckDownloadWait);
    // Takes the front anew each time, because a release can delete records and unlink them. The
    // calls were cancelled first, so records held by nothing else may already have left the list.
    while (!coroutines.IsEmpty())
    {
        Coroutine* coroutine = coroutines.front().GetData();
        // Unlinked and stripped of its owner before any reference is dropped, since the Release
        // below may delete the record.
        coroutine->node.RemoveFromList();
        coroutine->owner = nullptr;
        if (Coroutine* waitedFor = coroutine->waitedFor)
        {
            waitedFor->waiter = nullptr;
            coroutine->waitedFor = nullptr;
            Release(coroutine);
        }
        else if (AsyncOperation* operation = coroutine->operation)
        {
            // Runs the continuation's clean-up when the callback is still
            // this coroutine's; inside the operation's own callback it is
            // already detached, and the operation drops that reference.
            operation->CleanCoroutine();
        }
    }
}

Coroutine* Coroutine::FromManaged(MonoObject* managed)
{
    return static_cast<Coroutine*>(HandleFieldValue(managed));
}

int Coroutine::GetLiveCount()
{
    return gLiveCoroutines;
}
