#include "PlatformDependent/NativePlugins/BackgroundFileWriter.h"

#include "PlatformDependent/NativePlugins/NativePluginHost.h"
#include "Runtime/Serialize/FileUtilities.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{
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
} // namespace

BackgroundFileWriter::BackgroundFileWriter(std::string path, std::function<std::string()> snapshot,
                                           std::string lastText)
    : m_Path(std::move(path)), m_Snapshot(std::move(snapshot)), m_LastText(std::move(lastText))
{
    Mutex::AutoLock lock(WritersMutex());
    LiveWriters().push_back(this);
}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        Mutex::AutoLock lock(WritersMutex());
        auto& writers = LiveWriters();
        writers.erase(std::remove(writers.begin(), writers.end(), this), writers.end());
    }
    Flush();
    {
        Mutex::AutoLock lock(m_Mutex);
        m_Quit = true;
    }
    m_Changed.notify_all();
    m_Thread.WaitForExit();
}

void BackgroundFileWriter::MarkChanged()
{
    {
        Mutex::AutoLock lock(m_Mutex);
        ++m_Requested;
        if (!m_Thread.IsRunning())
            m_Thread.Run(&BackgroundFileWriter::ThreadEntry, this);
    }
    m_Changed.notify_one();
}

bool BackgroundFileWriter::Flush()
{
    std::unique_lock<Mutex> lock(m_Mutex);
    const std::uint64_t wanted = m_Requested;
    // A thread that could not start writes nothing: nothing to wait for.
    m_Written.wait(lock, [&] { return m_Done >= wanted || !m_Thread.IsRunning(); });
    return !m_Failed && m_Done >= wanted;
}

bool BackgroundFileWriter::LastWriteFailed()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Failed;
}

std::uint64_t BackgroundFileWriter::GetWriteCount()
{
    Mutex::AutoLock lock(m_Mutex);
    return m_Writes;
}

void* BackgroundFileWriter::ThreadEntry(void* self)
{
    static_cast<BackgroundFileWriter*>(self)->WriteLoop();
    return nullptr;
}

void BackgroundFileWriter::WriteLoop()
{
    std::unique_lock<Mutex> lock(m_Mutex);
    for (;;)
    {
        m_Changed.wait(lock, [&] { return m_Quit || m_Requested > m_Done; });
        if (m_Requested == m_Done)
            return; // quit with nothing left
        // Every change marked up to here is in the snapshot taken below.
        const std::uint64_t covered = m_Requested;
        lock.unlock();
        std::string text;
        {
            Mutex::AutoLock state(m_StateLock);
            text = m_Snapshot();
        }
        bool wrote = false, ok = true;
        if (text != m_LastText || !IsFileCreated(m_Path))
        {
            ok = WriteFileAtomically(m_Path, text);
            wrote = true;
            if (ok)
                m_LastText = std::move(text);
        }
        lock.lock();
        if (wrote)
        {
            ++m_Writes;
            m_Failed = !ok;
        }
        m_Done = covered;
        m_Written.notify_all();
    }
}

void FlushBackgroundFileWriters()
{
    Mutex::AutoLock lock(WritersMutex());
    for (BackgroundFileWriter* writer : LiveWriters())
        writer->Flush();
}
