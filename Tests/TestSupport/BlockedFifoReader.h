#pragma once
// A FIFO for the tests of code that must not wait on one: opening a FIFO for
// reading blocks until a writer comes. While the object lives, a watch that
// finds a reader still holding the FIFO after the grace period opens it for
// writing and closes it again, so that a read that waits is released (it
// sees the end of the file) and the test fails instead of hanging. A check
// that opens the FIFO without waiting holds it for a moment only, long
// before the grace period ends.
//
//   BlockedFifoReader fifo(folder / "data.bin");
//   EXPECT_FALSE(ReadTheFile(fifo.Path()));
//   EXPECT_FALSE(fifo.ReleasedAReader());

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class BlockedFifoReader
{
public:
    explicit BlockedFifoReader(std::string path, std::chrono::milliseconds grace = std::chrono::seconds(10))
        : m_Path(std::move(path)), m_Made(mkfifo(m_Path.c_str(), 0600) == 0), m_Grace(grace),
          m_Watch([this] { Watch(); })
    {
    }
    ~BlockedFifoReader()
    {
        m_Stop.store(true);
        m_Watch.join();
        if (m_Made)
            unlink(m_Path.c_str());
    }
    BlockedFifoReader(const BlockedFifoReader&) = delete;
    BlockedFifoReader& operator=(const BlockedFifoReader&) = delete;

    const std::string& Path() const { return m_Path; }
    bool Made() const { return m_Made; }
    // True when some reader waited on the FIFO past the grace period.
    bool ReleasedAReader() const { return m_Released.load(); }

private:
    void Watch()
    {
        const auto start = std::chrono::steady_clock::now();
        while (!m_Stop.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!m_Made || std::chrono::steady_clock::now() - start < m_Grace)
                continue;
            // Succeeds only while a reader has the FIFO open.
            const int fd = open(m_Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
            {
                m_Released.store(true);
                close(fd);
            }
        }
    }

    std::string m_Path;
    bool m_Made;
    std::chrono::milliseconds m_Grace;
    std::atomic<bool> m_Stop{false};
    std::atomic<bool> m_Released{false};
    std::thread m_Watch; // last: starts once the rest is made
};
