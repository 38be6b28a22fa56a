#include "BottomProcessor.h"
#include "BottomSetup.h"
#include "support/LatencyChecks.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ambrelo;

TEST (BottomLatency, FollowsRateAndBlockSizeWhateverIsSwitched)
{
    const test::LatencyCase cases[] = {
        { 48000, 512, 240 + 1024 + 96 + 256 },   // 1616
        { 44100, 256, 220 + 1024 + 88 + 256 },   // 1588: the link rounds 220.5 to 220, as this does
        { 96000, 2048, 480 + 2048 + 192 + 256 }, // 2976
        { 192000, 512, 960 + 1024 + 384 + 256 }, // 2624
        { 48000, 1, 1616 },
        { 192000, 8192, 960 + 8192 + 384 + 256 },
    };
    test::expectLatencies<BottomProcessor> (cases, [] (BottomProcessor& bottom, const auto&) {
        EXPECT_EQ (bottom.maxLagSamples, bottom.sync.maxLag);
    });

    BottomProcessor bottom;
    test::expectNoSwitchMovesTheLatency (bottom, test::bottomModulesOn, test::bottomModulesOff, 1616);
}

// The cut always runs, so the impulse comes out as its response: the first sample that is not
// silent is exactly one latency late, on both sides, and with "polarity" on it is flipped.
TEST (BottomLatency, WithEveryModuleOffAnImpulseStartsExactlyOneLatencyLater)
{
    struct { double sr; int block; float polarity; } cases[] = {
        { 48000, 512, 0 }, { 44100, 256, 0 }, { 96000, 2048, 0 }, { 192000, 512, 0 }, { 48000, 512, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sr) + (c.polarity > 0 ? " flipped" : ""));
        BottomProcessor bottom;
        test::setPlain (bottom, test::bottomModulesOff);
        test::setPlain (bottom, "polarity", c.polarity);
        bottom.prepareToPlay (c.sr, c.block);
        const int latency = bottom.getLatencySamples();
        const auto first = test::firstSoundOfAnImpulse (bottom, 2, c.block);
        EXPECT_EQ (first.at[0], latency);
        EXPECT_EQ (first.at[1], latency);
        // b0 of the two 140 Hz sections, with the sign of the switch.
        EXPECT_GT (first.value[0] * (c.polarity > 0 ? -1.0f : 1.0f), 0.9f);
        EXPECT_NEAR (first.value[1], -0.5f * first.value[0], 1.0e-6f);
    }
}

TEST (BottomProcessor, OutputLedLayoutsNoTailAndTheSuperEasyViewFirst)
{
    BottomProcessor bottom;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    struct { juce::AudioChannelSet in, out; bool ok; } cases[] = {
        { mono, mono, true }, { stereo, stereo, true }, { mono, stereo, false }, { stereo, mono, false },
        { {}, stereo, false }, { stereo, juce::AudioChannelSet::createLCR(), false },
        { juce::AudioChannelSet::createLCR(), juce::AudioChannelSet::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (c.in);
        l.outputBuses.add (c.out);
        EXPECT_EQ (bottom.isBusesLayoutSupported (l), c.ok) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
    EXPECT_EQ (bottom.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (bottom.getName(), "Ambrelo Snare Bottom");
    EXPECT_EQ (bottom.getBypassParameter(), bottom.apvts.getParameter ("bypass"));
    EXPECT_EQ ((int) bottom.apvts.state.getProperty ("uiNakyma"), 1);
}

namespace
{
float rmsAfter (const std::vector<float>& x, int from)
{
    return test::rms (x, from, (int) x.size());
}

/** A snare track: the drum's body under its noise burst, hits at a steady interval. */
std::vector<float> snareTrack (double seconds = 3.0)
{
    test::HitTrainSettings s;
    s.drum = test::Drum::snare;
    s.seconds = seconds;
    s.intervalMs = 375.0;
    s.bleedLevel = 0.01f;
    return test::makeHitTrain (s).left;
}

/** The wires alone: bursts of noise in the wire range around 1 kHz that decay within 80 ms, four
    hits a second over a quiet floor. There the chain hardly turns the phase, so a dry share of
    the other polarity would cancel most of it. */
std::vector<float> wireTrack (double seconds = 3.0)
{
    const int n = (int) (seconds * 48000.0);
    auto x = test::whiteNoise (n, 0.5f, 7);
    IirPair band;
    band.setBandPass (48000.0, 1000.0f, 0.7f);
    const int every = 12000;
    for (int i = 0; i < n; ++i)
        x[(size_t) i] = band.processSample (0, x[(size_t) i]) * (0.01f + std::exp (-(float) (i % every) / (0.08f * 48000.0f)));
    return x;
}
} // namespace

// The dry side of Mix is the aligned input after the polarity sign: with "polarity" on (its
// default) Mix blends two signals of the same polarity, so the switch never changes what Mix does.
TEST (BottomChain, MixWithPolarityOnKeepsTheLevel)
{
    const auto run = [] (const std::vector<float>& track, float mix, float polarity)
    {
        BottomProcessor bottom;
        test::setPlain (bottom, { { "mix", mix }, { "polarity", polarity }, { "syncOn", 0 } });
        bottom.prepareToPlay (48000, 512);
        return test::playThrough (bottom, track);
    };
    const int from = 48000 / 2; // past the envelopes' first settling
    const auto levelDb = [&] (const std::vector<float>& track, float mix, float polarity)
    { return test::toDb (rmsAfter (run (track, mix, polarity), from) / rmsAfter (run (track, 100, polarity), from)); };

    // On the snare track, Mix 50 % is within 1 dB of Mix 100 %.
    const auto snare = snareTrack();
    EXPECT_NEAR (levelDb (snare, 50, 1), 0.0f, 1.0f);

    // On the wires, Mix 50 % is as loud with the switch on as with it off.
    const auto wires = wireTrack();
    for (const float mix : { 25.0f, 50.0f, 75.0f })
        EXPECT_NEAR (levelDb (wires, mix, 1), levelDb (wires, mix, 0), 0.25f) << mix;

    // Mix 0 is the dry side alone: the track, delayed, with the switch's sign (the limiter still
    // guards the ceiling, so the comparison is a correlation).
    const int latency = BottomProcessor::latencyFor (48000, 512);
    for (const float polarity : { 1.0f, 0.0f })
    {
        const auto dry = run (snare, 0, polarity);
        const double sign = polarity > 0 ? -1.0 : 1.0;
        double cross = 0.0, eDry = 0.0, eTrack = 0.0;
        for (int i = from; i < (int) snare.size(); ++i)
        {
            const double t = snare[(size_t) (i - latency)];
            cross += dry[(size_t) i] * t;
            eDry += (double) dry[(size_t) i] * dry[(size_t) i];
            eTrack += t * t;
        }
        EXPECT_NEAR (sign * cross / std::sqrt (eDry * eTrack), 1.0, 0.01) << polarity;
    }
}

TEST (BottomChain, EverySettingKeepsTheOutputFiniteAndUnderTheCeiling)
{
    auto track = snareTrack (1.0);
    for (size_t i = 0; i < track.size(); i += 997)
        track[i] = i % 2 ? 8.0f : -8.0f; // loud spikes
    struct Case { const char* what; std::vector<std::pair<const char*, float>> values; };
    const Case cases[] = {
        { "defaults", {} },
        { "every module on", { std::begin (test::bottomModulesOn), std::end (test::bottomModulesOn) } },
        { "extremes", { { "cut", 600 }, { "eq500", 9 }, { "eq4k", 12 }, { "air", 18 }, { "sizzle", 100 }, { "overhead", 100 },
                        { "tube", 100 }, { "glue", 12 }, { "snap", 100 }, { "rattle", -100 }, { "output", 12 }, { "ceiling", -12 },
                        { "honkCut", 18 }, { "honkWidth", 6 }, { "honkFreq", 1500 }, { "mix", 50 } } },
    };
    for (const auto& c : cases)
        for (const double sr : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE (std::string (c.what) + " at " + std::to_string (sr));
            BottomProcessor bottom;
            for (const auto& [id, v] : c.values)
                test::setPlain (bottom, id, v);
            bottom.prepareToPlay (sr, 512);
            const auto out = test::playThrough (bottom, track);
            EXPECT_TRUE (test::allFinite (out));
            const float ceiling = juce::Decibels::decibelsToGain (bottom.apvts.getRawParameterValue ("ceiling")->load());
            EXPECT_LE (test::peak (out, 0, (int) out.size()), ceiling + 1.0e-6f);
        }
}

TEST (BottomChain, TheGateMeterReadsNoReductionWhileTheGateIsOut)
{
    // A hit and a quiet tail: the gate closes and its meter shows the reduction.
    BottomProcessor bottom;
    test::setPlain (bottom, { { "syncOn", 0 }, { "gateRange", 30 } });
    bottom.prepareToPlay (48000, 512);
    auto track = test::whiteNoise (24000, 0.5f, 3);
    for (size_t i = 2400; i < track.size(); ++i)
        track[i] *= 0.002f; // a hit, then 48 dB down
    test::playThrough (bottom, track);
    EXPECT_LT (bottom.gate.grMeterDb.load(), -10.0f);

    test::setPlain (bottom, "gateOn", 0);
    test::playThrough (bottom, std::vector<float> (512, 0.0f));
    EXPECT_EQ (bottom.gate.grMeterDb.load(), 0.0f);
}
