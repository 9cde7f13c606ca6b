#pragma once
// What the audio-clip fuzz target does with one input, shared with the test
// that runs its committed corpus (Tests/Runtime/Audio).
//
// Input: the bytes of one clip as its binary read takes them. A read without
// error must be stable: written and read again it gives the same bytes. The
// clip's data then goes through the Ogg Vorbis first-page test as a download
// would hand it over. Any other outcome is fine as long as it does not crash,
// leak or touch memory it should not.

#include "Runtime/Audio/AudioClip.h"
#include "Tools/Fuzz/ObjectFuzzBytes.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

inline int RunAudioClipFuzzInput(const std::uint8_t* data, size_t size)
{
    if (size > (1u << 22))
        return 0;
    RegisterAllClassesOnce();
    Object* object = nullptr;
    const bool clean = ReadObjectFromFuzzBytes(ClassID_AudioClip, data, static_cast<int>(size), object);
    auto* clip = static_cast<AudioClip*>(object);
    if (clean && !WritesAndReadsBack(*clip, true))
        std::abort();
    // Exactly the clip's bytes: a read past them is caught by the sanitizer.
    const std::vector<std::uint8_t> bytes(clip->GetAudioData());
    int channels = -1;
    if (ParseOggVorbisHeader(bytes.empty() ? nullptr : bytes.data(), bytes.size(), channels)
            ? channels != bytes[39]
            : channels != 0)
        std::abort();
    DeleteObject(clip);
    return 0;
}

// An empty clip, a streamed WAV clip and a clip holding an Ogg Vorbis first page.
inline std::vector<std::vector<std::uint8_t>> MakeAudioClipFuzzSeeds()
{
    RegisterAllClassesOnce();
    std::vector<std::vector<std::uint8_t>> seeds;
    auto* clip =
        static_cast<AudioClip*>(Object::CreateByClassID(ClassID_AudioClip, 0, nullptr, kCreateObjectDefault));
    seeds.push_back(WriteObjectToFuzzBytes(*clip));

    clip->SetName("step");
    std::vector<std::uint8_t> wav = {'R',  'I',  'F', 'F', 40, 0,    0, 0, 'W', 'A',  'V', 'E',
                                     'f',  'm',  't', ' ', 16, 0,    0, 0, 1,   0,    1,   0,
                                     0x80, 0xBB, 0,   0,   0,  0x77, 1, 0, 2,   0,    16,  0,
                                     'd',  'a',  't', 'a', 4,  0,    0, 0, 0,   0x40, 0,   0xC0};
    clip->SetAudioData(20, 2, wav);
    clip->SetStream(true);
    seeds.push_back(WriteObjectToFuzzBytes(*clip));

    std::vector<std::uint8_t> page(48, 0);
    const char header[] = "OggS";
    std::copy(header, header + 4, page.begin());
    page[5] = 0x02;
    page[26] = 1;
    page[27] = 30;
    page[28] = 1;
    const char vorbis[] = "vorbis";
    std::copy(vorbis, vorbis + 6, page.begin() + 29);
    page[39] = 2;
    clip->SetAudioData(14, 2, page);
    clip->SetStream(false);
    clip->Set3D(false);
    seeds.push_back(WriteObjectToFuzzBytes(*clip));
    DeleteObject(clip);
    return seeds;
}
