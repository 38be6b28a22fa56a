/*
 * Times a band compressor and a body tone on a stereo block, each in two forms: one call per
 * sample and one call per block. Both forms get the same settings, so their figures can be
 * compared directly. Processing is in place, with a refresh() before each pass inside the timed
 * loop. The last benchmark runs no audio and times only the design of the EQ coefficients.
 */
#include "blocks/BandComp.h"
#include "blocks/BodyTone.h"
#include "blocks/SnareEqCascade.h"

#include "../../dsp/BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void snareBandComp (benchmark::State& state)
{
    ambrelo::BandComp comp;
    comp.prepare (sampleRate);
    // The last argument comes to about 5.88. Keep these settings equal to those in
    // snareBandCompBlock, or the two times no longer compare like with like.
    comp.setBand (sampleRate, 194.1f, 194.1f / 33.0f);
    comp.setTimes (5.49f, 11.4f, sampleRate);
    comp.setCompression (1.54f, 3.28f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            comp.process (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        // Makes the compiler treat the samples as read from memory; together with the escaped
        // pointer above, this keeps the stores from being optimised away.
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (snareBandComp);

// The same, as the Snare runs it: the whole block in one call.
void snareBandCompBlock (benchmark::State& state)
{
    ambrelo::BandComp comp;
    comp.prepare (sampleRate);
    comp.setBand (sampleRate, 194.1f, 194.1f / 33.0f);
    comp.setTimes (5.49f, 11.4f, sampleRate);
    comp.setCompression (1.54f, 3.28f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        comp.processBlock (audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (snareBandCompBlock);

void snareBodyTone (benchmark::State& state)
{
    ambrelo::BodyTone tone;
    tone.prepare (sampleRate);
    tone.setTone (194.1f, 6.06f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            tone.process (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (snareBodyTone);

// The same, as the Snare runs it: the whole block in one call.
void snareBodyToneRun (benchmark::State& state)
{
    ambrelo::BodyTone tone;
    tone.prepare (sampleRate);
    tone.setTone (194.1f, 6.06f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        tone.processRun (audio.channels, 2, blockSize);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (snareBodyToneRun);

// The whole cascade designed once per 512-sample chunk, as automation of one EQ control does.
void snareEqRedesign (benchmark::State& state)
{
    ambrelo::SnareEqCascade::Pairs pairs;
    ambrelo::SnareEqCascade::Snapshot s { 5.58f, 194.1f, 6.06f, 251.2f, 4.71f, 10.35f, 50.0f, 4600.0f, 0.601f, 7.54f, 8227.0f, 11.04f };
    for (auto _ : state)
    {
        // Flips the last value on every pass, 11.04 to -3, then 3, then -3, so no two designs in a
        // row get the same input.
        s[11] = s[11] > 0.0f ? -3.0f : 3.0f;
        ambrelo::SnareEqCascade::design (s, sampleRate, pairs);
        benchmark::DoNotOptimize (pairs[10].coefficients.get());
    }
    reportPerStereoSample (state);
}
BENCHMARK (snareEqRedesign);
} // namespace
