#pragma once
// Saved preferences: small named values (32-bit integers, floats, strings)
// kept across runs. Engine keys ("QueltGraphicsQuality", the screen manager's
// three) and script keys share one store. Values live in the store's memory;
// they reach the disk through PlayerPrefs::Sync, which the bridge's pause
// entry and the quit path call, and at the end of every frame in which a
// value changed (PlayerPrefs::SyncChanges), so saved progress survives a
// crash. Each write replaces the file atomically.
//
// A key has no fixed kind. Every getter reads the value's text (a string's
// bytes, the decimal form of a number) and converts that, so a value written
// as one kind reads as another: SetFloat 2.75 reads back through GetInt as 2.
// Keys are UTF-8 byte strings and case-sensitive. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

// The key-value store under the preferences. The engine uses one at a time
// (SetPreferenceStore); PreferenceFileStore is the file-backed one.
class PreferenceStore
{
public:
    virtual ~PreferenceStore() = default;

    // False when the store refused the value (and reported why); the key
    // then keeps what it held.
    virtual bool SetInt(const std::string& key, int value) = 0;
    virtual bool SetFloat(const std::string& key, float value) = 0;
    virtual bool SetString(const std::string& key, const std::string& value) = 0;
    // The text of the key's value; false (out untouched) when the key is
    // missing.
    virtual bool GetText(const std::string& key, std::string& out) const = 0;
    // False when there was no such key.
    virtual bool DeleteKey(const std::string& key) = 0;
    virtual void DeleteAll() = 0;
    // Writes the values to lasting storage. A failure is reported and answers
    // false; the values stay in memory and the next call tries again.
    virtual bool Synchronize() = 0;
    // Synchronize at the player's quit, where the values do not stay in
    // memory: reports nothing and answers what was not saved, "<file>
    // (<why>)", for the quit's one line; empty when the values are stored.
    virtual std::string SynchronizeAtQuit()
    {
        return Synchronize() ? std::string() : "the saved preferences (they could not be written)";
    }
    // Counts every change of a value (sets, deletions); it never goes back.
    virtual std::uint64_t GetChangeCount() const = 0;
};

class PlayerPrefs
{
public:
    // The setters change the store's memory only and answer the store's
    // answer: false when it refused the value.
    static bool SetInt(const std::string& key, int value);
    static bool SetFloat(const std::string& key, float value);
    static bool SetString(const std::string& key, const std::string& value);

    // The caller's default when the key is missing. A present key is always
    // converted, even when its text holds no number (GetInt of "abc" is 0).
    static int GetInt(const std::string& key, int defaultValue = 0);
    static float GetFloat(const std::string& key, float defaultValue = 0.0f);
    static std::string GetString(const std::string& key, const std::string& defaultValue = std::string());
    static bool HasKey(const std::string& key);

    // Writes the store to disk; false (reported) when that failed.
    static bool Sync();
    // The quit's write: what could not be saved is not reported here but
    // kept for the quit's one "Not saved at quit" line (TakeNotSavedAtQuit).
    static bool SyncAtQuit();
    // What the last SyncAtQuit could not save, "<file> (<why>)" (none when
    // it saved), and forgets it.
    static std::vector<std::string> TakeNotSavedAtQuit();
    // The end of a frame: writes the store when a value changed since the
    // last write this made. A write that failed (reported) is tried again at
    // the next change, not every frame; Sync still tries every time.
    static bool SyncChanges();
};

// The store the preferences use. Null (the start) selects the default: a
// PreferenceFileStore in the preferences folder, made on first use. The
// store is not owned; it must outlive its use.
void SetPreferenceStore(PreferenceStore* store);
PreferenceStore& GetPreferenceStore();
// Drops the default store, unsaved values included (tests; a folder change).
void ResetDefaultPreferenceStore();

// Text conversions shared by every store. GetInt reads the leading decimal
// integer with StringToInt (Runtime/Utilities/Word.h): white space skipped,
// an optional sign, digits; 0 when there is none; saturated at the limits.
// The leading decimal floating-point number (0 when none), as the C library
// reads one in the "C" locale, without hexadecimal forms; beyond the float
// range it is an infinity.
float PreferenceTextToFloat(const std::string& text);
std::string PreferenceIntToText(int value);
// The shortest text that reads back as the same float ("2.75", "5", "1e-07").
std::string PreferenceFloatToText(float value);
