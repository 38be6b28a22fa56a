/*
 * Builds a synthetic kick track and gives tests the tools to run and measure it. makeKickTrack
 * mixes two hit trains, the snare half an interval after the kick, and returns their onsets beside
 * the audio. Tests hand a copy to runChunks, whose callback may change it in place, and compare it
 * with the original.
 */
#include "KickTrack.h"

#include "dsp/IirPair.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace ambrelo::test
{
KickTrack makeKickTrack (const KickTrackSettings& s)
{
    HitTrainSettings kick;
    kick.drum = Drum::kick;
    kick.sampleRate = s.sampleRate;
    kick.seconds = s.seconds;
    kick.firstHitMs = 50.0;
    kick.intervalMs = s.kickIntervalMs;
    kick.hitLevel = s.kickLevel;
    kick.bleedLevel = s.cymbalBleed;
    const auto k = makeHitTrain (kick);

    // A copy, so both trains share rate, length and interval; the bleed goes to zero because the
    // kick train already carries it.
    HitTrainSettings snare = kick;
    snare.drum = Drum::snare;
    snare.firstHitMs = 50.0 + 0.5 * s.kickIntervalMs;
    snare.hitLevel = 0.8f;
    snare.bleedLevel = 0.0f;
    snare.seed = 2;
    const auto sn = makeHitTrain (snare);

    KickTrack t;
    t.kickOnsets = k.onsets;
    t.snareOnsets = sn.onsets;
    t.snareRef = sn.drumOnly;
    t.left = k.left;
    t.right = k.right;
    int hit = -1;
    for (int i = 0; i < t.size(); ++i)
    {
        if (hit + 1 < (int) k.onsets.size() && i >= k.onsets[(size_t) hit + 1])
            ++hit;
        float damp = 1.0f;
        if (s.kickDecayMs > 0.0 && hit >= 0)
            damp = (float) std::exp (-(double) (i - k.onsets[(size_t) hit]) / (s.kickDecayMs * 0.001 * s.sampleRate));
        // The kick microphone's right side hears the kick at 0.9 of the left (see makeHitTrain).
        const float kickOnly = k.drumOnly[(size_t) i];
        // Only the kick is scaled, the cymbal bleed stays: one decay time after an onset damp is
        // about 0.37, so 0.63 of the clean kick is subtracted.
        t.left[(size_t) i] += (damp - 1.0f) * kickOnly + s.snareBleed * sn.drumOnly[(size_t) i];
        t.right[(size_t) i] += 0.9f * (damp - 1.0f) * kickOnly + 0.8f * s.snareBleed * sn.drumOnly[(size_t) i];
    }
    return t;
}

void runChunks (std::vector<float>& left, std::vector<float>& right, int maxBlock, const ChunkFn& fn)
{
    const int total = (int) std::min (left.size(), right.size());
    // A 1000-sample track at maxBlock 512 runs as 512 and 488 samples. maxBlock must be above 0,
    // or start would not advance.
    for (int start = 0; start < total; start += maxBlock)
    {
        float* channels[2] = { left.data() + start, right.data() + start };
        fn (channels, 2, start, std::min (maxBlock, total - start));
    }
}

std::vector<char> wavBytes (const std::vector<float>& x, double sampleRate)
{
    // The inner scope destroys the writer before block is read, which completes the WAV header and
    // trims block to the bytes written.
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), sampleRate, 1, 32, {}, 0));
        const float* channels[1] = { x.data() };
        writer->writeFromFloatArrays (channels, 1, (int) x.size());
    }
    const auto* bytes = static_cast<const char*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

int ms (double milliseconds, double sampleRate)
{
    return (int) std::lround (milliseconds * 0.001 * sampleRate);
}

std::vector<float> snareBand (const std::vector<float>& x)
{
    IirPair bp;
    bp.setBandPass (48000.0, 2200.0f, 4.0f);
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = bp.processSample (0, x[i]);
    return y;
}
} // namespace ambrelo::test
