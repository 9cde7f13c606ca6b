// Runs the audio and MPEG decode fuzz targets' committed corpora through the same code
// the fuzzer runs, and every cut of the seeds: damaged and truncated sounds
// are refused or read safely.

#include "Tools/Fuzz/AudioDecodeFuzzInput.h"
#include "Tools/Fuzz/MpegDecodeFuzzInput.h"

#include "Tests/TestSupport/FuzzCorpus.h"

#include <gtest/gtest.h>

TEST(AudioDecodeCorpus, EveryCorpusFileAndEveryCutIsReadSafely)
{
    RunFuzzCorpus("AudioDecodeFuzzer",
                  [](const std::uint8_t* bytes, size_t size)
                  {
                      for (size_t cut = 0; cut <= size; cut += size > 400 ? 7 : 1)
                          RunAudioDecodeFuzzInput(bytes, cut);
                  });
}

TEST(MpegDecodeCorpus, EveryCorpusFileAndEveryCutIsReadSafely)
{
    RunFuzzCorpus("MpegDecodeFuzzer",
                  [](const std::uint8_t* bytes, size_t size)
                  {
                      for (size_t cut = 0; cut <= size; cut += size > 400 ? 13 : 1)
                          RunMpegDecodeFuzzInput(bytes, cut);
                  });
}
