// The built "Ambrelo Hihat + Cymbal.vst3" and "Ambrelo Kick.vst3" in one process, each library with
// its own copy of the bus code, as a user's host loads them: the Kick cancels the cymbals that the
// Hihat + Cymbal transmits on link 1.
#include "PluginHost.h"
#include "support/Bundles.h"
#include "support/Signals.h"
#include "support/Timeline.h"

#include <gtest/gtest.h>

#ifdef AMBRELO_BUNDLE_HIHAT
using namespace ambrelo;

namespace
{
using test::Timeline;

// Takes the value as the text a user would type and lets the host code convert it to the 0 to 1
// range. The null check comes first, so an unknown ID never reaches the conversion. A failed
// assertion leaves only this helper: the test is marked failed, but the caller carries on with the
// parameter unchanged.
void set (juce::AudioPluginInstance& p, const char* id, const char* value)
{
    auto* param = host::findParameter (p, id);
    float normalised = 0.0f;
    ASSERT_TRUE (param != nullptr && host::normalisedValueFor (*param, value, normalised)) << id;
    param->setValueNotifyingHost (normalised);
}
} // namespace

TEST (HihatKickBundles, TheKickCancelsTheCymbalsTheHihatTransmits)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    const int n = (int) (12 * rate);
    const auto kicks = test::makeHitTrain ({ .seconds = 12.0, .intervalMs = 750.0, .hitLevel = 0.5f, .bleedLevel = 0.0f });
    const auto cymbals = test::cymbal (n, 0.3f, 51);
    const auto bleed = test::acousticPath (cymbals);
    std::vector<float> kickMic (kicks.drumOnly);
    for (int i = 0; i < n; ++i)
        kickMic[(size_t) i] += bleed[(size_t) i];

    // Plays the whole recording through a fresh pair of plug-ins and returns the Kick's left
    // output. Nothing learned in one run can carry over into the next through an instance.
    const auto run = [&] (bool cancel, std::int64_t start)
    {
        std::vector<float> out ((size_t) n, 0.0f);
        auto hihat = test::loadBundle (AMBRELO_BUNDLE_HIHAT, rate, block);
        auto kick = test::loadKick (rate, block);
        // A failed load returns silence. If both runs end here, the two residuals are equal, their
        // ratio is 1 (0 dB), and the -10 dB check at the end fails.
        if (hihat == nullptr || kick == nullptr)
            return out;
        set (*hihat, "syncOn", "0");
        for (const char* id : { "eqOn", "gateOn", "dynOn", "transOn", "revOn", "syncOn", "limOn", "texOn", "clickOn",
                                "ameOn", "blast" })
            set (*kick, id, "0");
        for (const char* id : { "bleed", "slam", "thump", "snareDuck" })
            set (*kick, id, "0");
        // The one parameter that differs between the two runs, so the comparison shows what it
        // does to the cymbals.
        set (*kick, "satOn", cancel ? "1" : "0");
        set (*kick, "satSlot", "1");
        set (*kick, "satAmount", "100");
        Timeline timeline;
        timeline.playing = true;
        hihat->setPlayHead (&timeline);
        kick->setPlayHead (&timeline);
        hihat->prepareToPlay (rate, block);
        kick->prepareToPlay (rate, block);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> h (2, block), k (2, block);
        for (int pos = 0; pos + block <= n; pos += block)
        {
            // Moves the shared position before either plug-in runs, so both see the same time for
            // this block.
            timeline.samples = start + pos;
            for (int c = 0; c < 2; ++c)
            {
                h.copyFrom (c, 0, cymbals.data() + pos, block);
                k.copyFrom (c, 0, kickMic.data() + pos, block);
            }
            // The Hihat goes first, so its block has been processed by the time the Kick handles
            // the same stretch of the timeline.
            hihat->processBlock (h, midi);
            kick->processBlock (k, midi);
            std::copy_n (k.getReadPointer (0), block, out.begin() + pos);
        }
        return out;
    };
    // The runs use separate stretches of the timeline: each covers 576000 samples, far less than
    // the 10 million between their starts.
    const auto off = run (false, 400'000'000), on = run (true, 410'000'000);

    constexpr int latency = 1904; // the Kick's at 48 kHz / 512
    std::vector<float> residualOn ((size_t) n, 0.0f), residualOff ((size_t) n, 0.0f);
    // Output sample i belongs to input sample i - 1904, so the first comparable pair is output
    // 1904 with input 0. Subtracting the clean kick leaves the bleed and whatever else the Kick
    // changed.
    for (int i = latency; i < n; ++i)
    {
        residualOn[(size_t) i] = on[(size_t) i] - kicks.drumOnly[(size_t) (i - latency)];
        residualOff[(size_t) i] = off[(size_t) i] - kicks.drumOnly[(size_t) (i - latency)];
    }
    const int from = (int) (10 * rate), to = n - block;
    // Also guards the division below: with no residual in the plain run the ratio would mean
    // nothing.
    ASSERT_GT (test::rms (residualOff, from, to), 0.0f);
    // -10 dB means the residual's level must fall below about 0.32 of what it is with cancelling
    // off.
    EXPECT_LT (test::toDb (test::rms (residualOn, from, to) / test::rms (residualOff, from, to)), -10.0f);
}
#endif
