/*
 * Registers itself as the console sink, gathers the text passed to it in one string, and lets a
 * test search, count or clear that.
 */
#pragma once
// Captures console records for the lifetime of the object.

#include "Runtime/Utilities/LogAssert.h"

#include <string>

class ConsoleCapture
{
public:
    ConsoleCapture() { SetConsoleSink(&ConsoleCapture::Append, this); }
    // Sets a null sink and restores no earlier one.
    ~ConsoleCapture() { SetConsoleSink(nullptr, nullptr); }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    const std::string& Text() const { return m_Text; }
    bool Contains(const std::string& s) const { return m_Text.find(s) != std::string::npos; }
    // How often s occurs, not overlapping.
    size_t Count(const std::string& s) const
    {
        size_t count = 0;
        // In "aaaa", "aa" counts 2: the search resumes at 2, past the first match.
        for (size_t at = m_Text.find(s); at != std::string::npos; at = m_Text.find(s, at + s.size()))
            ++count;
        return count;
    }
    void Clear() { m_Text.clear(); }

private:
    // Static, so self brings back the object the constructor registered.
    static void Append(const char* text, void* self) { static_cast<ConsoleCapture*>(self)->m_Text += text; }
    std::string m_Text;
};
