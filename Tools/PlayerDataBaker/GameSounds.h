#pragma once
// The game's sounds, synthesised in code (tones, sweeps and noise bursts
// under short envelopes) and encoded as Ogg Vorbis with libvorbisenc. The
// same recipe always gives the same bytes: the encoder runs with a fixed
// stream serial number on the same samples.

#include <cstdint>
#include <string>
#include <vector>

constexpr int kGameSoundRate = 22050; // Hz, mono

// The samples (-1 to 1) of the sound stored under a resource path of the
// literal table ("Sounds/goal", ...); empty for a path without a recipe.
std::vector<float> SynthesizeGameSound(const std::string& path);

// Mono samples at rate Hz as an Ogg Vorbis file. False for no samples, a
// rate outside 8000..96000 or an encoder failure; out is untouched then.
bool EncodeOggVorbis(const std::vector<float>& samples, int rate, std::vector<std::uint8_t>& out);
