// The game's sounds as the player hears them: the mixed output a run writes
// into its WAV file (one frame's sound a frame under the fixed step), looked
// at by its peak after a cue. The click sounds as loud in a level as in the
// menu, and a ball rolled into a wall plays the wall sound once, at a
// twentieth of its speed as volume.

#include "External/AudioKit/AudioDecoders.h"
#include "External/AudioKit/AudioMixer.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Serialize/FileUtilities.h"
#include "Tests/Game/Scripts/LevelRun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace GameSoundTest
{
using namespace GameLevelTest;

constexpr float kMenuInfoButton[] = {40.0f, 280.0f};
constexpr float kOpenScreen[] = {100.0f, 250.0f};
constexpr float kPauseButton[] = {416.0f, 136.0f};
constexpr float kResumeButton[] = {370.0f, 80.0f}; // the pause menu's first row

// The frames the mixer has written so far.
std::uint64_t MixedFrames()
{
    unsigned int hi = 0, lo = 0;
    GetAudioManager().GetFMODSystem()->getDSPClock(&hi, &lo);
    return (std::uint64_t(hi) << 32) | lo;
}

// The largest 16-bit sample (either side) of the run's WAV file in the
// frames from `from` on, `count` of them; -1 when the file cannot be read.
int PeakAfter(const std::string& wavPath, std::uint64_t from, std::uint64_t count)
{
    std::string wav;
    constexpr size_t kHeader = 44; // the mixer's file: one format chunk, then the data
    if (!ReadStringFromFile(&wav, wavPath) || wav.size() < kHeader || wav.compare(36, 4, "data") != 0)
        return -1;
    int peak = 0;
    for (std::uint64_t f = from; f < from + count && kHeader + (f + 1) * 4 <= wav.size(); ++f)
        for (int side = 0; side < 2; ++side)
        {
            std::int16_t sample = 0;
            std::memcpy(&sample, wav.data() + kHeader + f * 4 + static_cast<std::uint64_t>(side) * 2, 2);
            peak = std::max(peak, std::abs(static_cast<int>(sample)));
        }
    return peak;
}

// The largest sample of a clip's own sound (-1 to 1).
float ClipPeak(const AudioClip& clip)
{
    std::unique_ptr<AudioDecoder> decoder;
    std::vector<float> samples;
    if (OpenAudioDecoder(clip.GetAudioData().data(), clip.GetAudioData().size(), FMOD_DEFAULT, nullptr,
                         decoder) != FMOD_OK ||
        DecodeWhole(*decoder, samples) != FMOD_OK)
        return -1.0f;
    float peak = 0.0f;
    for (float v : samples)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Runs the scene with a tap at `at` after `frame` frames and keeps, in the
// file `into`, the peak of the second of sound that follows the tap.
void RecordClickPeak(const std::string& scene, const float (&at)[2], int frame, const std::string& into)
{
    InOwnProcess(
        [&]
        {
            LevelRun run(scene);
            std::vector<LevelRun::Cue> cues;
            std::uint64_t tapped = 0;
            // The level's screen first shows the pause button.
            if (scene != GameLiteral::MenuScene)
                LevelRun::AddTap(cues, frame - 20, kOpenScreen[0], kOpenScreen[1]);
            cues.push_back({frame, [&](LevelRun&) { tapped = MixedFrames(); }});
            LevelRun::AddTap(cues, frame, at[0], at[1]);
            cues.push_back({frame + 70, [](LevelRun&) {}});
            run.PlayCues(cues);
            const std::string peak = std::to_string(PeakAfter(run.SoundFile(), tapped, kMixerSampleRate));
            ASSERT_TRUE(WriteBytesToFile(peak.data(), static_cast<int>(peak.size()), into));
        });
}

int ReadPeak(const std::string& path)
{
    std::string text;
    return ReadStringFromFile(&text, path) ? std::atoi(text.c_str()) : -1;
}
} // namespace GameSoundTest

using namespace GameSoundTest;

// The click of the level's pause button sounds as loud as the click of a
// menu button: the same clip, both played at volume 1.
TEST(GameSound, TheClickIsAsLoudInALevelAsInTheMenu)
{
    OwnProcessFolder shared("click-peaks");
    RecordClickPeak(GameLiteral::MenuScene, kMenuInfoButton, 10, shared / "menu");
    RecordClickPeak("1", kPauseButton, 30, shared / "level");
    const int menu = ReadPeak(shared / "menu"), level = ReadPeak(shared / "level");
    std::printf("click peaks: menu %d, level %d\n", menu, level);
    EXPECT_GT(menu, 3000) << "the menu's click is heard";
    // Within half a decibel.
    EXPECT_NEAR(level, menu, menu * 0.06) << "menu " << menu << ", level " << level;
}

// A ball rolled into a wall plays the wall sound once, at a twentieth of the
// speed it hit the wall with as volume, and it is heard.
TEST(GameSound, ABallRolledIntoAWallPlaysTheWallSoundOnce)
{
    InOwnProcess(
        []
        {
            LevelRun run("1");
            int walls = 0;
            float volume = 0.0f, speedBefore = 0.0f;
            std::uint64_t heardFrom = 0;
            std::set<const OneShot*> known;
            run.Play(
                [&](LevelRun& level, int frame)
                {
                    if (frame == 1)
                    {
                        SetStatic("MainMenu", "soundOn", MonoBoolean(1));
                        SetStatic("BallController", "ballStyle", 0);
                        // A unit from the east wall's face, rolling at it.
                        const Vector3f start = level.StartPosition();
                        level.PlaceBall(Vector3f(start.x + 2.5f, start.y, start.z));
                        level.Body().SetVelocity(Vector3f(5.0f, 0.0f, 0.0f));
                        heardFrom = MixedFrames();
                    }
                    std::set<const OneShot*> playing(level.BallSource().GetOneShots().begin(),
                                                     level.BallSource().GetOneShots().end());
                    for (const OneShot* shot : playing)
                        if (known.count(shot) == 0 && shot->clip != nullptr &&
                            std::string(shot->clip->GetName()) == "wall")
                        {
                            ++walls;
                            volume = level.BallSource().GetVolume();
                        }
                    known = std::move(playing);
                    if (walls == 0)
                        speedBefore = Magnitude(level.Body().GetVelocity());
                    return frame < 90;
                });
            EXPECT_EQ(walls, 1) << "one wall sound";
            // The speed it hit with: at most what it had a frame before, less
            // a frame's slowing down.
            EXPECT_GT(volume, 2.5f / 20.0f);
            EXPECT_LE(volume, speedBefore / 20.0f + 1e-4f);
            EXPECT_GT(volume, 0.8f * speedBefore / 20.0f);
            EXPECT_GT(PeakAfter(run.SoundFile(), heardFrom, 2 * kMixerSampleRate), 500) << "heard";
        });
}

// Each sound of a level is heard at the volume the script plays it at: the
// peak of the mix after it is the clip's own peak times the one-shot's
// volume, for the pickup, the pause and resume clicks and the goal.
TEST(GameSound, EachSoundOfALevelIsHeardAtItsVolume)
{
    OwnProcessFolder shared("level-peaks");
    InOwnProcess(
        [&]
        {
            struct Heard
            {
                std::string clip;
                std::uint64_t from;
                float expected; // the clip's peak times the one-shot's volume, in 16-bit steps
            };
            std::vector<Heard> heard;
            std::set<const OneShot*> known;
            std::uint64_t frameStart = 0;
            std::vector<LevelRun::Cue> cues;
            auto placeOn = [](const char* name)
            {
                return [name](LevelRun& level)
                {
                    GameObject* target = FindGameObject(name);
                    ASSERT_NE(target, nullptr) << name;
                    level.PlaceBall(Position(target));
                };
            };
            cues.push_back({10, placeOn("Pickup")});
            LevelRun::AddTap(cues, 60, kOpenScreen[0], kOpenScreen[1]);
            LevelRun::AddTap(cues, 70, kPauseButton[0], kPauseButton[1]);
            LevelRun::AddTap(cues, 130, kResumeButton[0], kResumeButton[1]);
            cues.push_back({190, placeOn("Goal")});
            cues.push_back({300, [](LevelRun&) {}});
            LevelRun run("2");
            run.PlayCues(cues,
                         [&](LevelRun& level)
                         {
                             std::set<const OneShot*> playing(level.BallSource().GetOneShots().begin(),
                                                              level.BallSource().GetOneShots().end());
                             for (const OneShot* shot : playing)
                                 if (known.count(shot) == 0 && shot->clip != nullptr)
                                 {
                                     float volume = 0.0f;
                                     shot->channel->getVolume(&volume);
                                     heard.push_back({shot->clip->GetName(), frameStart,
                                                      ClipPeak(*shot->clip) * volume * 32767.0f});
                                 }
                             known = std::move(playing);
                             frameStart = MixedFrames();
                         });
            ASSERT_EQ(heard.size(), 4u) << "pickup, two clicks and the goal";
            std::string report;
            for (size_t i = 0; i < heard.size(); ++i)
            {
                const std::uint64_t until =
                    i + 1 < heard.size() ? heard[i + 1].from : heard[i].from + kMixerSampleRate;
                const int peak = PeakAfter(run.SoundFile(), heard[i].from, until - heard[i].from);
                report += heard[i].clip + ": peak " + std::to_string(peak) + ", played at " +
                          std::to_string(std::lround(heard[i].expected)) + "\n";
                EXPECT_GT(heard[i].expected, 1000.0f) << heard[i].clip;
                EXPECT_NEAR(peak, heard[i].expected, heard[i].expected * 0.05f) << heard[i].clip;
            }
            WriteBytesToFile(report.data(), static_cast<int>(report.size()), shared / "report");
        });
    std::string report;
    ReadStringFromFile(&report, shared / "report");
    std::printf("%s", report.c_str());
}
