#pragma once
// Shader property names interned as small integers. Indices are dense from 0
// in the order of first interning; the table is created on first use, so
// static initialisers in any file may intern names.

#include <string>

struct FastPropertyName
{
    int index = -1; // -1: not initialised

    FastPropertyName() = default;
    explicit FastPropertyName(const char* name) { Init(name); }

    void Init(const char* name) { index = InternName(name); }
    bool IsValid() const { return index >= 0; }
    const char* GetName() const { return GetName(index); }

    friend bool operator==(FastPropertyName a, FastPropertyName b) { return a.index == b.index; }
    friend bool operator<(FastPropertyName a, FastPropertyName b) { return a.index < b.index; }

    // The index of a name, interning it when new. Safe to call from the
    // loading thread and the main thread at once.
    static int InternName(const char* name);
    // "<noninit>" for -1 and for an index no name has.
    static const char* GetName(int index);
    // Frees every name and the table (engine shut-down); a later interning
    // starts a new, empty table.
    static void CleanupNames();
    // Changes with every CleanupNames, so caches of indices know to rebuild.
    static unsigned GetTableGeneration();
    static int GetNameCount();
};
