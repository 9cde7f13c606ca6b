#pragma once
// An action (struct sigaction) that a signal handler reads while it may be
// being set: by another thread, or by the very thread the signal interrupted.
// A read is always one whole action that was set, and never waits for the
// writer.
//
// Two slots and a count. A publish moves the count by one before it fills
// each slot in turn: slot 0 while the count is odd, slot 1 while it is even,
// so each publish moves it by two and it is even between publishes. A reader
// reads the slot the count points to (count & 1), which is never the one
// being filled: both hold the last action between publishes, and while one
// is filled the other holds a whole action, the last or the new. A reader
// whose read a write on another thread overtook (the count moved) reads
// again; one that interrupted the writer on its own thread finds the count
// standing still and reads once. Writers publish one at a time (the caller's
// lock).

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>

class CrashPublishedAction
{
public:
    void Publish(const struct sigaction& action)
    {
        uintptr_t words[kWords] = {};
        std::memcpy(words, &action, sizeof(action));
        for (auto& slot : m_Slots)
        {
            m_Count.fetch_add(1, std::memory_order_release);
            std::atomic_thread_fence(std::memory_order_release);
            for (size_t i = 0; i < kWords; ++i)
                slot[i].store(words[i], std::memory_order_relaxed);
        }
    }

    struct sigaction Read() const
    {
        uintptr_t words[kWords];
        unsigned count = 0;
        do
        {
            count = m_Count.load(std::memory_order_acquire);
            for (size_t i = 0; i < kWords; ++i)
                words[i] = m_Slots[count & 1][i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
        } while (m_Count.load(std::memory_order_relaxed) != count);
        struct sigaction action;
        std::memcpy(&action, words, sizeof(action));
        return action;
    }

private:
    static constexpr size_t kWords = (sizeof(struct sigaction) + sizeof(uintptr_t) - 1) / sizeof(uintptr_t);
    static_assert(std::atomic<uintptr_t>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free);
    std::atomic<unsigned> m_Count{0};
    std::atomic<uintptr_t> m_Slots[2][kWords] = {};
};
