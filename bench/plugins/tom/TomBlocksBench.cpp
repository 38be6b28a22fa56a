#include "blocks/AttackTube.h"
#include "blocks/ChannelSection.h"
#include "blocks/TomEq.h"
#include "dsp/CpuFeatures.h"

#include "../../dsp/BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

// The tuned EQ as the chain runs it with every switch on: low cuts, body, Nevada and its shelf,
// stick, air and the transient split.
void tomEq (benchmark::State& state)
{
    ambrelo::TomEq eq;
    eq.prepare (sampleRate);
    eq.update ({});
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        eq.update ({});
        for (int c = 0; c < 2; ++c)
        {
            float* x = audio.channels[c];
            for (int i = 0; i < blockSize; ++i)
            {
                float v = eq.lowCut[1].processSample (c, eq.lowCut[0].processSample (c, x[i]));
                v = eq.bodyPeak.processSample (c, v);
                v = eq.nevadaShelf.processSample (c, eq.nevadaCut[1].processSample (c, eq.nevadaCut[0].processSample (c, v)));
                v = eq.airShelf.processSample (c, eq.stickPeak.processSample (c, v));
                x[i] = v + 0.0f * eq.splitLowPass.processSample (c, v);
            }
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (tomEq);

// The attack layer at its defaults; the block's kick-like hit opens it once per block. Sample by
// sample (block:0) and a piece at a time as the chain runs it (block:1).
void tomAttackTube (benchmark::State& state)
{
    ambrelo::AttackTube a;
    a.prepare (sampleRate, 500.0, 5000.0, 110.0, 1500.0);
    a.setAmounts (40.0f, 38.0f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        if (state.range (0) != 0)
            a.processBlock (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                a.process (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (tomAttackTube)->ArgName ("block")->Arg (0)->Arg (1);

// The Channel at its default 50 %, sample by sample (block:0), as the chain runs it (block:1, the
// AVX forms where the processor has them) and the same in the SSE2 forms (block:2).
void tomChannelSection (benchmark::State& state)
{
    ambrelo::ChannelSection s;
    s.prepare (sampleRate);
    s.update (50.0f);
    StereoBlock audio;
    ambrelo::cpu::allowWideVectors (state.range (0) != 2);
    for (auto _ : state)
    {
        audio.refresh();
        s.update (50.0f);
        if (state.range (0) != 0)
            s.processBlock (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                s.process (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    ambrelo::cpu::allowWideVectors (true);
    reportPerStereoSample (state);
}
BENCHMARK (tomChannelSection)->ArgName ("block")->Arg (0)->Arg (1)->Arg (2);
// One transient stage (the Channel's attack at 50 %), sample by sample (run:0), over the block
// with both channels in lanes (run:1, the AVX form where the processor has it) and the same in
// the SSE2 form (run:2).
void tomTransientStage (benchmark::State& state)
{
    ambrelo::ChannelSection s;
    s.prepare (sampleRate);
    s.update (50.0f);
    ambrelo::TransientStage& stage = s.channelTransient.attack;
    StereoBlock audio;
    ambrelo::cpu::allowWideVectors (state.range (0) != 2);
    for (auto _ : state)
    {
        audio.refresh();
        if (state.range (0) != 0)
            stage.processRun (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                stage.processSample (audio.channels, 2, i);
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    ambrelo::cpu::allowWideVectors (true);
    reportPerStereoSample (state);
}
BENCHMARK (tomTransientStage)->ArgName ("run")->Arg (0)->Arg (1)->Arg (2);
// The Channel's attack and sustain stages at 50 % over the block: one run after the other
// (series:0) and both in one call (series:1, one loop where the processor has AVX).
void tomTransientStagesInSeries (benchmark::State& state)
{
    ambrelo::ChannelSection s;
    s.prepare (sampleRate);
    s.update (50.0f);
    auto& attack = s.channelTransient.attack;
    auto& sustain = s.channelTransient.sustain;
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int start = 0; start < blockSize; start += ambrelo::ChannelChain::piece)
        {
            float* x[2] = { audio.channels[0] + start, audio.channels[1] + start };
            if (state.range (0) != 0)
                ambrelo::TransientStage::processRunInSeries (attack, sustain, x, 2, ambrelo::ChannelChain::piece);
            else
            {
                attack.processRun (x, 2, ambrelo::ChannelChain::piece);
                sustain.processRun (x, 2, ambrelo::ChannelChain::piece);
            }
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (tomTransientStagesInSeries)->ArgName ("series")->Arg (0)->Arg (1);
} // namespace
