/*
 * Saves an owner's state to a file from a worker thread, and keeps a registry through which the
 * quit reaches the writers still alive. MarkChanged posts a write unless one is already waiting to
 * read the state; WriteSnapshot, on the worker, makes the text, compares it with the last one
 * saved and replaces the file. Tickets join the two sides: m_LastWrite holds the newest, and the
 * flushes wait for it. m_Mutex guards one writer's status and the registry's mutex the lists of
 * writers; neither the snapshot nor the file write runs under m_Mutex.
 */
#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "PlatformDependent/PreferenceStore/UserDataLock.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/Word.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace
{
// Allocated and never deleted, like the two lists below, so that a writer destroyed while the
// process tears down its statics still finds them.
Mutex& WritersMutex()
{
    static Mutex* s_Mutex = new Mutex();
    return *s_Mutex;
}
std::vector<BackgroundFileWriter*>& LiveWriters()
{
    static std::vector<BackgroundFileWriter*>* s_Writers = new std::vector<BackgroundFileWriter*>();
    return *s_Writers;
}
// Writers whose owners handed them over (Retire), until they are idle.
std::vector<std::unique_ptr<BackgroundFileWriter>>& RetiredWriters()
{
    static auto* s_Writers = new std::vector<std::unique_ptr<BackgroundFileWriter>>();
    return *s_Writers;
}
} // namespace

BackgroundFileWriter::BackgroundFileWriter(std::string path, std::function<std::string()> snapshot,
                                           std::string lastText, std::uint64_t maxBytes)
    : m_Path(std::move(path)), m_Snapshot(std::move(snapshot)), m_MaxBytes(maxBytes),
      m_LastText(std::move(lastText))
{
    Mutex::AutoLock lock(WritersMutex());
    LiveWriters().push_back(this);
}

// Leaves the list before flushing, so that the quit's loop cannot pick up a writer that is going
// away, and gives back its hold on the registry before it waits for the disk.
BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        Mutex::AutoLock lock(WritersMutex());
        auto& writers = LiveWriters();
        writers.erase(std::remove(writers.begin(), writers.end(), this), writers.end());
    }
    Flush();
}

void BackgroundFileWriter::MarkChanged()
{
    // The other player's file is left as it saves it.
    const std::string inUse = UserDataWriteRefusal(m_Path);
    if (!inUse.empty())
        KeepFileAsItIs(inUse);
    {
        Mutex::AutoLock lock(m_Mutex);
        if (!m_Refusal.empty())
        {
            m_Unsaved = true;
            return;
        }
        // A write that has not taken its snapshot yet takes this change too.
        if (m_Pending)
            return;
        // Set before the post: the worker clears it first thing, so setting it afterwards could
        // leave it true with nothing posted, and later changes would be taken for covered.
        m_Pending = true;
    }
    const WorkerThread::Ticket ticket = m_Worker.Post([this] { WriteSnapshot(); });
    Mutex::AutoLock lock(m_Mutex);
    // Two threads can get here out of order: if ticket 7 is recorded before 6, the larger one must
    // stay, or a flush would wait for too little.
    m_LastWrite = std::max(m_LastWrite, ticket);
}

// The text is also the flag: an empty reason refuses nothing. Once set, no method here clears it.
void BackgroundFileWriter::KeepFileAsItIs(std::string reason)
{
    Mutex::AutoLock lock(m_Mutex);
    m_Refusal = std::move(reason);
}

bool BackgroundFileWriter::Flush()
{
    WorkerThread::Ticket ticket = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        ticket = m_LastWrite;
    }
    // Waits without m_Mutex, which WriteSnapshot needs to finish; holding it here would block both
    // threads for good.
    m_Worker.Wait(ticket);
    Mutex::AutoLock lock(m_Mutex);
    return !m_Failed && !m_Unsaved;
}

// A refusal counts even when no change was marked, where Flush would still answer true. So a
// retired writer that is refused stays for the quit.
bool BackgroundFileWriter::LastWriteFailed()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Failed || !m_Refusal.empty();
}

std::uint64_t BackgroundFileWriter::GetWriteCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Writes;
}

// Both waits share one deadline: with 5 seconds allowed and 3 spent on the write in flight, the
// retry gets at most 2. The retry goes through MarkChanged, so a refusal found then comes back as
// the reason.
std::string BackgroundFileWriter::FlushForQuit(double maxSeconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxSeconds));
    auto waitForLastWrite = [&]
    {
        WorkerThread::Ticket ticket = 0;
        {
            Mutex::AutoLock lock(m_Mutex);
            ticket = m_LastWrite;
        }
        const double left = std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
        return m_Worker.WaitFor(ticket, left);
    };
    // The write in flight first: one that fails now is tried again too.
    bool failed = false;
    if (waitForLastWrite())
    {
        Mutex::AutoLock lock(m_Mutex);
        failed = m_Failed;
    }
    if (failed)
        MarkChanged();
    if (!waitForLastWrite())
        return "the write did not end in the time the quit allows";
    Mutex::AutoLock lock(m_Mutex);
    if (m_Unsaved)
        return m_Refusal;
    return m_Failed ? m_Failure : std::string();
}

bool BackgroundFileWriter::IsIdle()
{
    WorkerThread::Ticket ticket = 0;
    {
        Mutex::AutoLock lock(m_Mutex);
        // Covers a write whose ticket is not recorded yet; the ticket below covers one that has
        // taken its snapshot and is still writing.
        if (m_Pending)
            return false;
        ticket = m_LastWrite;
    }
    return m_Worker.HasRun(ticket);
}

// Runs under the registry's lock, and each writer it deletes takes that lock again in its
// destructor, as this does when the quit calls it. The mutex must therefore let its holder lock it
// again.
void BackgroundFileWriter::DropIdleRetired(bool failedToo)
{
    Mutex::AutoLock lock(WritersMutex());
    auto& retired = RetiredWriters();
    // An idle writer ends at once.
    retired.erase(std::remove_if(retired.begin(), retired.end(),
                                 [failedToo](const std::unique_ptr<BackgroundFileWriter>& w)
                                 { return w->IsIdle() && (failedToo || !w->LastWriteFailed()); }),
                  retired.end());
}

// The writer stays in the live list too, so the quit still flushes it. Idle ones are only cleared
// at the next Retire or at the quit.
void BackgroundFileWriter::Retire(std::unique_ptr<BackgroundFileWriter> writer)
{
    DropIdleRetired(false);
    Mutex::AutoLock lock(WritersMutex());
    RetiredWriters().push_back(std::move(writer));
}

void BackgroundFileWriter::WriteSnapshot()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        // Cleared before the snapshot, not after: a change made while the text is being made then
        // posts a write of its own instead of being lost.
        m_Pending = false;
    }
    // Every change marked up to here is in the snapshot.
    std::string text = m_Snapshot();
    if (text == m_LastText && IsFileCreated(m_Path))
    {
        // The file holds the state: a write that failed before it is no
        // longer wanted.
        Mutex::AutoLock lock(m_Mutex);
        m_Failed = false;
        m_Failure.clear();
        return;
    }
    std::string why;
    bool ok = false;
    // The limit itself is allowed: with 1000, a text of 1000 bytes is written and one of 1001
    // fails.
    if (m_MaxBytes != 0 && text.size() > m_MaxBytes)
    {
        why = Format("it would be %zu bytes, more than the %llu read back", text.size(),
                     static_cast<unsigned long long>(m_MaxBytes));
        ErrorString(Format("Cannot write %s: %s", PrintablePath(m_Path).c_str(), why.c_str()));
    }
    else
        ok = WriteFileAtomically(m_Path, text, &why);
    // Kept only after a success, so that a retry of the same text differs from m_LastText and is
    // really written.
    if (ok)
        m_LastText = std::move(text);
    Mutex::AutoLock lock(m_Mutex);
    ++m_Writes;
    m_Failed = !ok;
    m_Failure = why;
}

void FlushBackgroundFileWriters(double maxSeconds, const std::vector<std::string>& otherFiles)
{
    std::string unsaved;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(maxSeconds));
    // Held for the whole loop, so that no writer can leave the list and be destroyed while it is
    // being flushed.
    Mutex::AutoLock lock(WritersMutex());
    for (BackgroundFileWriter* writer : LiveWriters())
    {
        // The time allowed is for every writer together.
        const double left = std::max(0.0, std::chrono::duration<double>(deadline - Clock::now()).count());
        const std::string why = writer->FlushForQuit(left);
        if (!why.empty())
            unsaved += Format("%s%s (%s)", unsaved.empty() ? "" : "; ",
                              PrintablePath(writer->GetPath()).c_str(), why.c_str());
    }
    // The other files come named as a line shows them.
    for (const std::string& file : otherFiles)
        unsaved += (unsaved.empty() ? "" : "; ") + file;
    // One line for all of them. A retired writer still busy after this is kept, since deleting it
    // would wait for the disk without a limit.
    if (!unsaved.empty())
        ErrorString("Not saved at quit: " + unsaved);
    // The handed-over writers go once the quit has written or named them.
    BackgroundFileWriter::DropIdleRetired(true);
}
