/*
 * The constructor registers Record together with the object's own address, and Record copies each
 * entry it is given onto the end of m_Entries. Entries and Find read that vector in order of
 * arrival, and Clear lets a test start counting afresh. The destructor passes null rather than
 * putting back an earlier observer.
 */
#pragma once
// Records every log entry (all fields) for the lifetime of the object.

#include "Runtime/Utilities/LogAssert.h"

#include <string>
#include <vector>

struct CapturedLogEntry
{
    std::string message;
    std::string callbackStackTrace;
    std::string consoleStackTrace;
    bool hasConsoleStackTrace = false;
    int errorNum = 0;
    std::string file;
    int line = 0;
    int mode = 0;
    int contextInstanceID = 0;
    int identifier = 0;
};

class LogEntryCapture
{
public:
    LogEntryCapture() { SetLogEntryObserver(&LogEntryCapture::Record, this); }
    ~LogEntryCapture() { SetLogEntryObserver(nullptr, nullptr); }
    // The observer holds this object's address, and a copy's destructor would unregister it while
    // the original still lives.
    LogEntryCapture(const LogEntryCapture&) = delete;
    LogEntryCapture& operator=(const LogEntryCapture&) = delete;

    const std::vector<CapturedLogEntry>& Entries() const { return m_Entries; }
    void Clear() { m_Entries.clear(); }

    // The first entry whose message contains text, or null.
    const CapturedLogEntry* Find(const std::string& text) const
    {
        // The result points into m_Entries, so the next recorded entry or Clear can leave it
        // dangling.
        for (const CapturedLogEntry& e : m_Entries)
            if (e.message.find(text) != std::string::npos)
                return &e;
        return nullptr;
    }

private:
    static void Record(const LogEntry& entry, void* self)
    {
        CapturedLogEntry e;
        e.message = entry.message;
        e.callbackStackTrace = entry.callbackStackTrace;
        // Keeps a null trace distinct from an empty one, since both become an empty string below.
        e.hasConsoleStackTrace = entry.consoleStackTrace != nullptr;
        e.consoleStackTrace = entry.consoleStackTrace ? entry.consoleStackTrace : "";
        e.errorNum = entry.errorNum;
        e.file = entry.file;
        e.line = entry.line;
        e.mode = entry.mode;
        e.contextInstanceID = entry.contextInstanceID;
        e.identifier = entry.identifier;
        static_cast<LogEntryCapture*>(self)->m_Entries.push_back(std::move(e));
    }

    std::vector<CapturedLogEntry> m_Entries;
};
