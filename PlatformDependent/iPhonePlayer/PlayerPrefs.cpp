#include "PlatformDependent/iPhonePlayer/PlayerPrefs.h"

#include "PlatformDependent/PreferenceStore/PreferenceFileStore.h"
#include "Runtime/Utilities/Word.h"

#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <utility>

namespace
{
PreferenceStore* gStore = nullptr;
std::unique_ptr<PreferenceFileStore> gDefaultStore;
// The store and its change count at the last write SyncChanges made.
const PreferenceStore* gSyncedStore = nullptr;
std::uint64_t gSyncedChanges = 0;
// What the quit's write could not save, for the quit's line.
std::string gNotSavedAtQuit;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// strtof in the "C" locale, whatever locale a library set for the process.
// It rounds the decimal text once, straight to a float.
float ParseFloatC(const char* text, char** end)
{
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (cLocale == static_cast<locale_t>(nullptr))
        return std::strtof(text, end);
    return strtof_l(text, end, cLocale);
}
} // namespace

void SetPreferenceStore(PreferenceStore* store)
{
    gStore = store;
    gSyncedStore = nullptr;
}

PreferenceStore& GetPreferenceStore()
{
    if (gStore != nullptr)
        return *gStore;
    if (gDefaultStore == nullptr)
        gDefaultStore = std::make_unique<PreferenceFileStore>(GetPreferencesFilePath());
    return *gDefaultStore;
}

void ResetDefaultPreferenceStore()
{
    gDefaultStore.reset();
    gSyncedStore = nullptr;
}

bool PlayerPrefs::SetInt(const std::string& key, int value)
{
    return GetPreferenceStore().SetInt(key, value);
}

bool PlayerPrefs::SetFloat(const std::string& key, float value)
{
    return GetPreferenceStore().SetFloat(key, value);
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    return GetPreferenceStore().SetString(key, value);
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue)
{
    std::string text;
    if (!GetPreferenceStore().GetText(key, text))
        return defaultValue;
    return StringToInt(text);
}

float PlayerPrefs::GetFloat(const std::string& key, float defaultValue)
{
    std::string text;
    if (!GetPreferenceStore().GetText(key, text))
        return defaultValue;
    return PreferenceTextToFloat(text);
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue)
{
    std::string text;
    if (!GetPreferenceStore().GetText(key, text))
        return defaultValue;
    return text;
}

bool PlayerPrefs::HasKey(const std::string& key)
{
    std::string text;
    return GetPreferenceStore().GetText(key, text);
}

bool PlayerPrefs::Sync()
{
    return GetPreferenceStore().Synchronize();
}

bool PlayerPrefs::SyncAtQuit()
{
    gNotSavedAtQuit = GetPreferenceStore().SynchronizeAtQuit();
    return gNotSavedAtQuit.empty();
}

std::vector<std::string> PlayerPrefs::TakeNotSavedAtQuit()
{
    std::vector<std::string> files;
    if (!gNotSavedAtQuit.empty())
        files.push_back(std::exchange(gNotSavedAtQuit, std::string()));
    return files;
}

bool PlayerPrefs::SyncChanges()
{
    PreferenceStore& store = GetPreferenceStore();
    if (&store != gSyncedStore)
    {
        // A store not written here yet: its changes all count.
        gSyncedStore = &store;
        gSyncedChanges = 0;
    }
    const std::uint64_t changes = store.GetChangeCount();
    if (changes == gSyncedChanges)
        return true;
    gSyncedChanges = changes;
    return store.Synchronize();
}

float PreferenceTextToFloat(const std::string& text)
{
    // Copy up to the first NUL: strtod stops there anyway, and the copy is
    // guaranteed to be terminated.
    std::string copy(text.c_str());
    const char* p = copy.c_str();
    while (IsBlank(*p))
        ++p;
    const char* digits = p;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        return 0.0f; // "0x..." reads as its leading 0
    char* end = nullptr;
    float value = ParseFloatC(p, &end);
    return end == p ? 0.0f : value;
}

std::string PreferenceIntToText(int value)
{
    char buffer[16];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}

std::string PreferenceFloatToText(float value)
{
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    return std::string(buffer, result.ptr);
}
