#pragma once
// Writes one file on a worker thread of its own (WorkerThread), so the main
// thread never waits for the disk. The owner changes its state under
// GetStateLock() and then calls MarkChanged(); the worker calls the snapshot,
// which takes the same lock only to copy the state and makes the text
// without it, and replaces the file atomically (WriteFileAtomically: the file
// on disk is always a whole snapshot, the old one or the new). Changes made
// before a write takes its snapshot are coalesced into that write; a
// snapshot equal to the text last written (or read) is not written again
// while the file exists. A write that failed is tried again with the next
// change and at the player's quit.
//
//   BackgroundFileWriter writer(
//       path, [&] { return writer.CopyThenMakeText(state, [](const json& copy) { return copy.dump(); }); },
//       textReadAtStart);
//   { Mutex::AutoLock lock(writer.GetStateLock()); state["x"] = 1; }
//   writer.MarkChanged();
//
// Flush() waits until every change marked so far is on disk; the destructor
// flushes, and FlushBackgroundFileWriters() flushes every writer alive (the
// player's quit).

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class BackgroundFileWriter
{
public:
    // maxBytes: a snapshot larger than this is not written (the write fails),
    // so that the file never grows past what its reader takes; 0 for no limit.
    BackgroundFileWriter(std::string path, std::function<std::string()> snapshot, std::string lastText,
                         std::uint64_t maxBytes = 0);
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    const std::string& GetPath() const { return m_Path; }
    // Held by the owner while it changes what the snapshot reads.
    Mutex& GetStateLock() { return m_StateLock; }
    // The usual body of a snapshot: copies the state under the state lock,
    // then makes the text from the copy without it, so that a change never
    // waits while the text is made.
    template <class State, class MakeText> std::string CopyThenMakeText(const State& state, MakeText makeText)
    {
        State copy;
        {
            Mutex::AutoLock lock(m_StateLock);
            copy = state;
        }
        return makeText(copy);
    }
    // Asks for a write of the state as it is now (never waits for the disk).
    void MarkChanged();
    // From now on nothing is written: the file at the path could not be read
    // and must not be replaced. Changes stay in memory; the quit names the
    // file and the reason when any were made.
    void KeepFileAsItIs(std::string reason);
    // Waits until the changes marked so far are written; false when the last
    // write failed (reported when it happened) or writing is refused.
    bool Flush();
    // True when the last write failed (cleared by the next one that
    // succeeds), or when writing is refused.
    bool LastWriteFailed();
    // Writes done so far (tests and benchmarks).
    std::uint64_t GetWriteCount();
    // Tries a failed write once more and waits for what is pending, at most
    // maxSeconds: empty when the state is on disk, else why it is not.
    std::string FlushForQuit(double maxSeconds);

    // Hands the writer over to write what was marked on its own thread and
    // then go, so that its owner never waits for the disk (a plugin whose
    // folder changed); its snapshot must read only what it shares. One whose
    // write failed stays for the quit (FlushBackgroundFileWriters), which
    // tries it again and names it.
    static void Retire(std::unique_ptr<BackgroundFileWriter> writer);

private:
    void WriteSnapshot();
    // Nothing marked is left to write.
    bool IsIdle();
    // Deletes the handed-over writers that are idle (those whose last write
    // failed too, or not).
    static void DropIdleRetired(bool failedToo);
    friend void FlushBackgroundFileWriters(double maxSeconds, const std::vector<std::string>& otherFiles);

    const std::string m_Path;
    const std::function<std::string()> m_Snapshot;
    const std::uint64_t m_MaxBytes;
    Mutex m_StateLock;
    Mutex m_Mutex;          // guards the fields below
    bool m_Pending = false; // a write is posted that has not taken its snapshot
    WorkerThread::Ticket m_LastWrite = 0;
    std::uint64_t m_Writes = 0;
    bool m_Failed = false;
    bool m_Unsaved = false; // changes marked while writing is refused
    std::string m_Failure;  // why the last write failed
    std::string m_Refusal;  // why nothing is written
    std::string m_LastText; // the worker's
    WorkerThread m_Worker;  // last: its jobs use the fields above
};

// Flushes every writer alive, trying failed writes once more, and reports
// in one line, "Not saved at quit: <file> (<why>); ...", the files that could
// not be saved (the player's quit), after them otherFiles, what the caller
// could not save ("<file> (<why>)" each). Writes that take longer than
// maxSeconds, all writers together (a disk that hangs), are not waited for:
// the quit goes on, and the file on disk stays whole.
constexpr double kQuitWriteSeconds = 5.0;
void FlushBackgroundFileWriters(double maxSeconds = kQuitWriteSeconds,
                                const std::vector<std::string>& otherFiles = {});
