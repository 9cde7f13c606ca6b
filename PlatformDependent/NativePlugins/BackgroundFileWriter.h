#pragma once
// Writes one file on a thread of its own, so the main thread never waits for
// the disk. The owner changes its state under GetStateLock() and then calls
// MarkChanged(); the thread takes a snapshot of the text under the same lock
// and replaces the file atomically (WriteFileAtomically: the file on disk is
// always a whole snapshot, the old one or the new). Changes made while a
// write runs are coalesced into one more write of the latest state; a
// snapshot equal to the text last written (or read) is not written again
// while the file exists.
//
//   BackgroundFileWriter writer(path, [&] { return state.dump(); }, textReadAtStart);
//   { Mutex::AutoLock lock(writer.GetStateLock()); state["x"] = 1; }
//   writer.MarkChanged();
//
// The thread starts with the first change. Flush() waits until every change
// marked so far is on disk; the destructor flushes, and so does
// FlushBackgroundFileWriters() for every writer alive (the player's quit).

#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <string>

class BackgroundFileWriter
{
public:
    BackgroundFileWriter(std::string path, std::function<std::string()> snapshot, std::string lastText);
    ~BackgroundFileWriter();
    BackgroundFileWriter(const BackgroundFileWriter&) = delete;
    BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

    // Held by the owner while it changes what the snapshot reads.
    Mutex& GetStateLock() { return m_StateLock; }
    // Asks for a write of the state as it is now (never waits for the disk).
    void MarkChanged();
    // Waits until the changes marked so far are written; false when the last
    // write failed (reported when it happened).
    bool Flush();
    // True when the last write failed; cleared by the next one that succeeds.
    bool LastWriteFailed();
    // Writes done so far (tests and benchmarks).
    std::uint64_t GetWriteCount();

private:
    static void* ThreadEntry(void* self);
    void WriteLoop();

    const std::string m_Path;
    const std::function<std::string()> m_Snapshot;
    Mutex m_StateLock;
    Mutex m_Mutex; // guards the fields below
    std::condition_variable_any m_Changed;
    std::condition_variable_any m_Written;
    std::uint64_t m_Requested = 0; // changes marked
    std::uint64_t m_Done = 0;      // changes written (or found unchanged)
    std::uint64_t m_Writes = 0;
    bool m_Failed = false;
    bool m_Quit = false;
    std::string m_LastText; // the writer thread's
    Thread m_Thread;
};

// Flushes every writer alive.
void FlushBackgroundFileWriters();
