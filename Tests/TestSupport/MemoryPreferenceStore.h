/*
 * The setters turn their value into text and go through Set, which updates the values map and the
 * counters. Synchronize then snapshots that map into written, so a test can tell what was merely
 * set from what was saved. The counters and maps are public for tests to read directly.
 */
#pragma once
// A saved-preferences store in memory that counts its writes, for tests that
// check when the player saves.

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"

#include <cstdint>
#include <map>
#include <string>

class MemoryPreferenceStore : public PreferenceStore
{
public:
    bool SetInt(const std::string& key, int value) override { return Set(key, std::to_string(value)); }
    // std::to_string gives six decimals: 0.5f is stored, and returned by GetText, as "0.500000".
    bool SetFloat(const std::string& key, float value) override { return Set(key, std::to_string(value)); }
    bool SetString(const std::string& key, const std::string& value) override { return Set(key, value); }
    bool GetText(const std::string& key, std::string& out) const override
    {
        auto it = values.find(key);
        if (it == values.end())
            return false;
        out = it->second;
        return true;
    }
    bool DeleteKey(const std::string& key) override
    {
        // Deleting an absent key is not counted as a change, whereas DeleteAll counts one even
        // when the map is already empty.
        if (values.erase(key) == 0)
            return false;
        ++changes;
        return true;
    }
    void DeleteAll() override
    {
        values.clear();
        ++changes;
    }
    bool Synchronize() override
    {
        ++writes;
        // A full copy, so later sets and deletes leave written as it was.
        written = values;
        return true;
    }
    std::uint64_t GetChangeCount() const override { return changes; }

    std::map<std::string, std::string> values;
    std::map<std::string, std::string> written; // as of the last write
    int sets = 0;
    int writes = 0;
    std::uint64_t changes = 0;
    // While set, every write is refused.
    bool refuseWrites = false;

private:
    bool Set(const std::string& key, const std::string& value)
    {
        if (refuseWrites)
            return false;
        ++sets;
        ++changes;
        values[key] = value;
        return true;
    }
};
