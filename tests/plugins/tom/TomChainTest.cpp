#include "TomProcessor.h"
#include "dsp/CpuFeatures.h"
#include "support/AllocationCounter.h"
#include "support/ParameterSetup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace
{
using namespace ambrelo::test;

/** Plays a stereo track through the Tom in blocks of the given sizes (cycled); returns the output. */
std::vector<float> play (TomProcessor& tom, const std::vector<float>& left, const std::vector<float>& right,
                         std::initializer_list<int> sizes, std::vector<float>* outRight = nullptr)
{
    std::vector<float> out (left.size());
    if (outRight != nullptr)
        outRight->resize (left.size());
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> b (2, 8192);
    auto size = sizes.begin();
    for (int pos = 0; pos < (int) left.size();)
    {
        const int len = std::min (*size, (int) left.size() - pos);
        if (++size == sizes.end())
            size = sizes.begin();
        b.setSize (2, len, false, false, true);
        b.copyFrom (0, 0, left.data() + pos, len);
        b.copyFrom (1, 0, right.data() + pos, len);
        tom.processBlock (b, midi);
        std::copy_n (b.getReadPointer (0), len, out.begin() + pos);
        if (outRight != nullptr)
            std::copy_n (b.getReadPointer (1), len, outRight->begin() + pos);
        pos += len;
    }
    return out;
}
} // namespace

// At every rate and with blocks of every size, bad input and every parameter moved at random
// between blocks: the output stays finite and nothing is allocated on the audio thread.
TEST (TomChain, AnyRateBlockAndAutomationStaysFiniteWithoutAllocating)
{
    for (double sr : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (sr);
        auto h = makeHitTrain ({ .drum = Drum::tom, .sampleRate = sr, .seconds = 1.5 });
        h.left[5000] = std::numeric_limits<float>::quiet_NaN();
        h.right[9000] = std::numeric_limits<float>::infinity();
        for (int i = 20000; i < 20500; ++i)
            h.left[(size_t) i] = (i % 2 == 0) ? 1.0f : -1.0f;

        TomProcessor tom;
        setPlain (tom, { { "satOn", 1.0f }, { "revGate", 120.0f }, { "orgasm", 60.0f }, { "kanava", 100.0f } });
        tom.prepareToPlay (sr, 2048);
        juce::MidiBuffer midi;
        std::mt19937 rng (7);
        std::vector<float> out;
        juce::AudioBuffer<float> b (2, 2048);
        long long allocations = 0;
        for (int pos = 0, k = 0; pos < h.size(); ++k)
        {
            const int len = std::min ({ (int) (rng() % 2048) + 1, h.size() - pos });
            for (auto* p : tom.getParameters())
                if (rng() % 8 == 0)
                    p->setValue ((float) (rng() % 1000) / 999.0f);
            b.setSize (2, len, false, false, true);
            b.copyFrom (0, 0, h.left.data() + pos, len);
            b.copyFrom (1, 0, h.right.data() + pos, len);
            {
                // Only the audio thread's own work is counted (automation comes from the host).
                AllocationCounter counter;
                tom.processBlock (b, midi);
                allocations += counter.total();
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < len; ++i)
                    ASSERT_TRUE (std::isfinite (b.getSample (c, i))) << pos + i;
            pos += len;
        }
        EXPECT_EQ (allocations, 0);
    }
}

// Mix 0 with the limiter module on gives the dry path: the input trimmed, aligned and delayed by the
// gate's look-ahead, then limited (below the ceiling, untouched) and one latency late.
TEST (TomChain, MixZeroGivesTheDryPathAndKanavaZeroSkipsTheChannel)
{
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 1.0, .hitLevel = 0.5f });
    TomProcessor tom;
    setPlain (tom, { { "mix", 0.0f }, { "syncOn", 0.0f }, { "ceiling", 0.0f } });
    tom.prepareToPlay (48000.0, 512);
    const int latency = tom.getLatencySamples();
    const auto out = play (tom, h.left, h.right, { 512 });
    for (int i = latency; i < h.size(); ++i)
        ASSERT_FLOAT_EQ (out[(size_t) i], h.left[(size_t) (i - latency)]) << i;

    // Channel at 0 % leaves the section out; and the host's block sizes change nothing but where
    // the gain ramps are cut.
    TomProcessor a, b;
    setPlain (a, { { "kanava", 0.0f }, { "syncOn", 0.0f }, { "revOn", 0.0f } });
    setPlain (b, { { "kanava", 0.0f }, { "syncOn", 0.0f }, { "revOn", 0.0f } });
    a.prepareToPlay (48000.0, 512);
    b.prepareToPlay (48000.0, 512);
    EXPECT_FALSE (a.channel.active());
    const auto oa = play (a, h.left, h.right, { 512 });
    const auto ob = play (b, h.left, h.right, { 100, 412, 1 });
    for (int i = 0; i < h.size(); ++i)
        ASSERT_NEAR (oa[(size_t) i], ob[(size_t) i], 1e-4f * std::max (1.0f, std::abs (oa[(size_t) i]))) << i;
}

// The room's sum with the pan's scaling, and the mix, run in four or eight lanes, whichever the
// processor has: both forms give the same output bit for bit, with the pan at the centre (its
// scaling left out), off it and on its way from one to the other, all wet and mixed with the dry
// path, in blocks that end inside a step of either width and that span several of the passes'
// pieces.
TEST (TomChain, RoomSumFormsAgreeBitForBit)
{
    using ambrelo::cpu::Width;
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 1.0 });
    const std::vector<float> left (h.left.begin(), h.left.begin() + h.size() / 2);
    const std::vector<float> right (h.right.begin(), h.right.begin() + h.size() / 2);
    const std::vector<float> left2 (h.left.begin() + h.size() / 2, h.left.end());
    const std::vector<float> right2 (h.right.begin() + h.size() / 2, h.right.end());
    struct Case
    {
        float pan, panLater, mix;
    };
    for (const auto c : { Case { 0.0f, 0.0f, 100.0f }, Case { 30.0f, 30.0f, 100.0f }, Case { -100.0f, 0.0f, 70.0f },
                          Case { 0.0f, 45.0f, 70.0f }, Case { 0.0f, 0.0f, 70.0f } })
    {
        SCOPED_TRACE (testing::Message() << c.pan << " then " << c.panLater << ", mix " << c.mix);
        std::vector<float> out[2][4];
        for (int w = 0; w < 2; ++w)
        {
            ambrelo::cpu::limitVectors (w == 0 ? Width::sse2 : Width::avx512);
            TomProcessor tom;
            setPlain (tom, { { "pan", c.pan }, { "mix", c.mix }, { "syncOn", 0.0f }, { "orgasm", 40.0f } });
            tom.prepareToPlay (48000.0, 1024);
            out[w][0] = play (tom, left, right, { 1, 13, 300, 1024, 7, 600 }, &out[w][1]);
            setPlain (tom, "pan", c.panLater);
            out[w][2] = play (tom, left2, right2, { 5, 1024, 11, 260 }, &out[w][3]);
        }
        ambrelo::cpu::limitVectors (Width::avx512);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_TRUE (allFinite (out[0][k]));
            EXPECT_GT (rms (out[0][k], 0, (int) out[0][k].size()), 0.001f);
            for (size_t i = 0; i < out[0][k].size(); ++i)
                ASSERT_EQ (std::bit_cast<std::uint32_t> (out[0][k][i]), std::bit_cast<std::uint32_t> (out[1][k][i])) << k << " " << i;
        }
    }
}

// A mono track: one channel through the chain (the chamber convolved from a duplicated channel),
// finite and audible.
TEST (TomChain, MonoLayoutProcessesOneChannel)
{
    TomProcessor tom;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (tom.setBusesLayout (mono));
    tom.prepareToPlay (48000.0, 512);
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 1.0 });
    juce::MidiBuffer midi;
    std::vector<float> out;
    for (int pos = 0; pos + 512 <= h.size(); pos += 512)
    {
        juce::AudioBuffer<float> b (1, 512);
        b.copyFrom (0, 0, h.left.data() + pos, 512);
        tom.processBlock (b, midi);
        out.insert (out.end(), b.getReadPointer (0), b.getReadPointer (0) + 512);
    }
    EXPECT_TRUE (allFinite (out));
    EXPECT_GT (rms (out, 4000, (int) out.size()), 0.01f);
}

// While the breath is off the chain runs only its detector and envelopes (the gains' run, in
// pieces): switched on, it must breathe exactly as a breath that ran sample by sample all along.
TEST (TomChain, AnOffBreathFollowsTheHitsAndStartsAsIfItHadRunAllAlong)
{
    const double sr = 48000.0;
    const auto h = makeHitTrain ({ .drum = Drum::tom, .sampleRate = sr, .seconds = 1.5, .intervalMs = 300.0 });
    const int n = (int) h.left.size();
    const int switchAt = 40000; // inside a tail: the switch lands on a live envelope
    ambrelo::SighLayer perSample, inRuns;
    for (auto* b : { &perSample, &inRuns })
    {
        b->prepare (sr, 1800.0, 900.0, ambrelo::SighLayer::tomVoice);
        b->setTune (110.0);
        b->amount = 0.0f;
    }
    for (int i = 0; i < switchAt; ++i)
        ASSERT_EQ (perSample.process (h.left[(size_t) i]), 0.0f);
    std::vector<float> gains (128);
    for (int start = 0; start < switchAt; start += 128)
        inRuns.gainsForKeys (h.left.data() + start, gains.data(), std::min (128, switchAt - start));

    perSample.amount = inRuns.amount = perSample.amountFor (60.0f);
    bool breathed = false;
    for (int i = switchAt; i < n; ++i)
    {
        const float y = perSample.process (h.left[(size_t) i]);
        ASSERT_EQ (inRuns.process (h.left[(size_t) i]), y) << "sample " << i;
        breathed = breathed || y != 0.0f;
    }
    EXPECT_TRUE (breathed);
}
