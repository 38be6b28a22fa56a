#include "HihatProcessor.h"
#include "HihatSetup.h"
#include "support/AllocationCounter.h"
#include "support/ParameterSetup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ambrelo;

namespace
{
/** Plays a stereo signal through the processor in blocks; before block b, at(b) may change parameters. */
template <typename Between>
std::vector<float> play (HihatProcessor& h, const std::vector<float>& left, const std::vector<float>& right, int block,
                         Between at, std::vector<float>* outRight = nullptr)
{
    std::vector<float> out (left.size());
    if (outRight != nullptr)
        outRight->resize (left.size());
    juce::MidiBuffer midi;
    for (int pos = 0, b = 0; pos < (int) left.size(); pos += block, ++b)
    {
        at (b);
        const int len = std::min (block, (int) left.size() - pos);
        juce::AudioBuffer<float> buf (2, len);
        buf.copyFrom (0, 0, left.data() + pos, len);
        buf.copyFrom (1, 0, right.data() + pos, len);
        h.processBlock (buf, midi);
        std::copy_n (buf.getReadPointer (0), len, out.begin() + pos);
        if (outRight != nullptr)
            std::copy_n (buf.getReadPointer (1), len, outRight->begin() + pos);
    }
    return out;
}

std::vector<float> play (HihatProcessor& h, const std::vector<float>& x, int block = 512)
{
    return play (h, x, x, block, [] (int) {});
}

float maxError (const std::vector<float>& out, const std::vector<float>& in, int latency)
{
    float e = 0.0f;
    for (size_t i = (size_t) latency; i < out.size(); ++i)
        e = std::max (e, std::abs (out[i] - in[i - (size_t) latency]));
    return e;
}
} // namespace

// Automating every filter and time the update designs, block after block, allocates nothing and
// keeps each pair's coefficient object: the designs are written in place.
TEST (HihatChain, AutomatedFiltersAreDesignedInPlaceWithoutAllocating)
{
    HihatProcessor h;
    h.prepareToPlay (48000, 256);
    const IirPair::Coefficients* objects[HihatProcessor::eqPairs];
    for (int k = 0; k < HihatProcessor::eqPairs; ++k)
        objects[k] = h.eq[(size_t) k].coefficients.get();

    const auto x = test::cymbal (256, 0.3f, 3);
    juce::MidiBuffer midi;
    long allocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        const float t = (float) b / 40.0f;
        test::setPlain (h, { { "cut", 20.0f + 700.0f * t }, { "scoop", 18.0f * t }, { "scoopWide", 100.0f * t },
                             { "rise", 12.0f * t }, { "air", 10.0f * t }, { "duckRel", 30.0f + 700.0f * t },
                             { "america", 12.0f * t }, { "ceiling", -12.0f * t } });
        juce::AudioBuffer<float> buf (2, 256);
        buf.copyFrom (0, 0, x.data(), 256);
        buf.copyFrom (1, 0, x.data(), 256);
        test::AllocationCounter counter;
        h.processBlock (buf, midi);
        allocations += counter.total();
    }
    EXPECT_EQ (allocations, 0);
    for (int k = 0; k < HihatProcessor::eqPairs; ++k)
        EXPECT_EQ (h.eq[(size_t) k].coefficients.get(), objects[k]) << k;
    // The last values were designed.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (h.eq[HihatProcessor::risePeak].getMagnitudeForFrequency (4700, 48000)),
                 12.0f * 39.0f / 40.0f, 0.05f);
}

// A second preparation at another rate designs the tone and the duck release for that rate
// without any parameter moving.
TEST (HihatChain, PreparingAtAnotherRateRedesignsForIt)
{
    HihatProcessor h;
    test::setPlain (h, { { "scoop", 18 }, { "scoopWide", 50 }, { "rise", 6 }, { "air", 8 }, { "duckRel", 30 } });
    h.prepareToPlay (48000, 512);
    h.prepareToPlay (96000, 512);
    const auto db = [&] (int pair, double hz)
    { return juce::Decibels::gainToDecibels (h.eq[(size_t) pair].getMagnitudeForFrequency (hz, 96000)); };
    EXPECT_NEAR (db (HihatProcessor::arizonaA, 1100), -18.0, 0.05);
    EXPECT_NEAR (db (HihatProcessor::arizonaB, 1850), -3.0, 0.05);
    EXPECT_NEAR (db (HihatProcessor::risePeak, 4700), 6.0, 0.05);
    EXPECT_NEAR (db (HihatProcessor::airShelf, 40000), 8.0, 0.1);
    EXPECT_FLOAT_EQ (h.snareDuck.gain.releaseCoef, EnvFollower::coefficient (30.0f, 96000));
}

// At 20 Hz the Cut is out of the path; its filters keep running, so turning it up again carries
// on without a click.
TEST (HihatChain, CutAtItsLowestLeavesThePathAndComesBackWithoutAClick)
{
    constexpr double sr = 48000.0;
    const int n = (int) (1.0 * sr);
    const auto low = test::sine (n, sr, 60.0, 0.3f);
    const auto high = test::sine (n, sr, 2000.0, 0.3f);
    std::vector<float> x (low);
    for (int i = 0; i < n; ++i)
        x[(size_t) i] += high[(size_t) i];

    // The EQ alone, flat apart from the Cut.
    const auto eqOnly = [] (HihatProcessor& h, float cut)
    {
        test::setPlain (h, test::hihatModulesOff);
        test::setPlain (h, { { "eqOn", 1 }, { "scoop", 0 }, { "cut", cut } });
        h.prepareToPlay (sr, 512);
    };
    HihatProcessor off, on;
    eqOnly (off, 20.0f);
    eqOnly (on, 300.0f);
    const int latency = off.getLatencySamples();
    EXPECT_LT (maxError (play (off, x), x, latency), 1.0e-3f); // nothing cut at 60 Hz
    const auto cut = play (on, x);
    EXPECT_LT (test::toneLevel (cut, sr, 60.0, latency + 4800), 0.01f); // 300 Hz, 24 dB per octave

    // Up from 20 to 25 Hz mid-run: the filters kept running, so the output goes on as that of a
    // Cut at 25 Hz all along, without the transient of a filter starting from rest.
    HihatProcessor turned, along;
    eqOnly (turned, 20.0f);
    eqOnly (along, 25.0f);
    const auto out = play (turned, x, x, 512, [&] (int b) { if (b == 40) test::setPlain (turned, "cut", 25.0f); });
    const auto ref = play (along, x);
    const int from = 40 * 512 - 1024 - 336 + latency; // the first output sample the new setting shaped
    EXPECT_GT (std::abs (out[(size_t) from - 1] - ref[(size_t) from - 1]), 0.05f); // the path was not filtered before
    float error = 0.0f;
    for (int i = from; i < from + 4800; ++i)
        error = std::max (error, std::abs (out[(size_t) i] - ref[(size_t) i]));
    EXPECT_LT (error, 0.1f); // a filter from rest would be off by the whole phase shift, about 0.25
}

// Level and mix belong to the limiter module: without it the output is all wet at unit gain; with
// it and the mix at 0 the output is the trimmed, aligned input, whatever the level and the tone.
TEST (HihatChain, LevelAndMixOnlyWithTheLimiter)
{
    const auto x = test::cymbal (48000, 0.2f, 11);
    struct Case { const char* what; bool limOn; float mix; bool tone; };
    for (const auto& c : { Case { "limiter off, level and mix ignored", false, 0.0f, false },
                           Case { "mix 0: the dry path, whatever the tone", true, 0.0f, true } })
    {
        SCOPED_TRACE (c.what);
        HihatProcessor h;
        test::setPlain (h, test::hihatModulesOff);
        test::setPlain (h, { { "limOn", c.limOn ? 1.0f : 0.0f }, { "mix", c.mix }, { "output", -18 }, { "input", -6 } });
        if (c.tone)
            test::setPlain (h, { { "eqOn", 1 }, { "gritOn", 1 }, { "drive", 80 }, { "transOn", 1 }, { "glueOn", 1 },
                                 { "nevadaOn", 1 }, { "nevada", 100 } });
        h.prepareToPlay (48000, 512);
        const auto out = play (h, x);
        std::vector<float> trimmed (x);
        for (auto& v : trimmed)
            v *= juce::Decibels::decibelsToGain (-6.0f);
        EXPECT_LT (maxError (out, trimmed, h.getLatencySamples()), 1.0e-5f);
    }
}

// A mono track: one channel through the chain, the second meter mirrors the first.
TEST (HihatChain, MonoTrackMirrorsItsMeter)
{
    HihatProcessor h;
    auto layout = h.getBusesLayout();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (h.setBusesLayout (layout));
    h.prepareToPlay (48000, 512);
    const auto x = test::cymbal (48000, 0.3f, 12);
    juce::MidiBuffer midi;
    float last = 0.0f;
    for (int pos = 0; pos + 512 <= (int) x.size(); pos += 512)
    {
        juce::AudioBuffer<float> buf (1, 512);
        buf.copyFrom (0, 0, x.data() + pos, 512);
        h.processBlock (buf, midi);
        last = buf.getMagnitude (0, 0, 512);
    }
    EXPECT_GT (last, 0.01f);
    const float m0 = h.outMeter[0].load(), m1 = h.outMeter[1].load();
    EXPECT_GT (m0, 0.0f);
    EXPECT_EQ (m1, m0);
}
