#pragma once
// Shared set-up of the audio tests: the audio manager in its table slot on
// whichever kit is installed, and a check of a type tree's field order.

#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ManagerTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

// A new audio manager in table slot 3, awakened (its kit set up).
inline AudioManager* MakeAudioManagerInTable()
{
    auto* manager = static_cast<AudioManager*>(
        Object::CreateByClassID(ClassID_AudioManager, 0, nullptr, kCreateObjectDefault));
    SetManagerPtrInTable(kManagerAudioManager, manager);
    manager->Awaken(kAwakenFromCode);
    return manager;
}

// Deletes it and empties the slot.
inline void DeleteAudioManagerInTable(AudioManager* manager)
{
    DeleteObject(manager);
    SetManagerPtrInTable(kManagerAudioManager, nullptr);
}

// The type tree's dump names each field after the one before.
inline void ExpectFieldsInOrder(const std::string& dump, std::initializer_list<const char*> fields)
{
    size_t at = 0;
    for (const char* field : fields)
    {
        const size_t found = dump.find(field, at);
        EXPECT_NE(found, std::string::npos) << field << "\n" << dump;
        at = found == std::string::npos ? at : found;
    }
}
