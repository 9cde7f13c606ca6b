#pragma once
// A saved-preferences store in memory that counts its writes, for tests that
// check when the player saves.

#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"

#include <map>
#include <string>

class MemoryPreferenceStore : public PreferenceStore
{
public:
    void SetInt(const std::string& key, int value) override { Set(key, std::to_string(value)); }
    void SetFloat(const std::string& key, float value) override { Set(key, std::to_string(value)); }
    void SetString(const std::string& key, const std::string& value) override { Set(key, value); }
    bool GetText(const std::string& key, std::string& out) const override
    {
        auto it = values.find(key);
        if (it == values.end())
            return false;
        out = it->second;
        return true;
    }
    bool DeleteKey(const std::string& key) override { return values.erase(key) > 0; }
    void DeleteAll() override { values.clear(); }
    bool Synchronize() override
    {
        ++writes;
        written = values;
        return true;
    }

    std::map<std::string, std::string> values;
    std::map<std::string, std::string> written; // as of the last write
    int sets = 0;
    int writes = 0;

private:
    void Set(const std::string& key, const std::string& value)
    {
        ++sets;
        values[key] = value;
    }
};
