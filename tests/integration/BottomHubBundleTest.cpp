// The real "Ambrelo Snare.vst3" and "Ambrelo Snare Bottom.vst3" in one host process, on one
// timeline, meeting only through the bus: the bottom microphone hears the top's hits later and
// inverted, and with its polarity switch on (the default) the Snare Bottom locks, takes the lag
// out and keeps the user's polarity.
#include "PluginHost.h"
#include "bus/HitTrain.h"
#include "support/Plugins.h"
#include "support/Timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#if defined(AMBRELO_BUNDLE_SNARE) && defined(AMBRELO_BUNDLE_SNAREBOTTOM)

using namespace ambrelo;

namespace
{
using test::Timeline;

using test::setAll;
} // namespace

TEST (BottomHubBundle, TheBottomLocksToTheRealSnareInvertedAndKeepsItsPolarity)
{
    constexpr int lag = 29;
    // Up to half a minute of audio: the analyser thread locks on its own time, later on a busy
    // machine, so the track goes on until the bottom is aligned (judged once a second from the
    // sixth second on) or the half minute is over.
    const int n = 48000 * 30;
    const auto top = test::hitTrain (n, 19);
    const auto bottomMic = test::shifted (top, lag, -1.0f, 5);
    const auto inTime = test::shifted (top, 0, -1.0f, 5); // the same microphone, had it been in time

    Timeline timeline;
    auto snare = test::loadBundle (AMBRELO_BUNDLE_SNARE, 48000, 512);
    auto bottom = test::loadBundle (AMBRELO_BUNDLE_SNAREBOTTOM, 48000, 512);
    auto reference = test::loadBundle (AMBRELO_BUNDLE_SNAREBOTTOM, 48000, 512);
    ASSERT_TRUE (snare != nullptr && bottom != nullptr && reference != nullptr);
    // Every module off but the alignment, the polarity switch on.
    for (auto* b : { bottom.get(), reference.get() })
    {
        setAll (*b, test::pluginUnderTest ("snarebottom").modulesOff);
        setAll (*b, { { "polarity", "1" } });
    }
    setAll (*bottom, { { "syncOn", "1" } });
    for (auto* p : { snare.get(), bottom.get(), reference.get() })
    {
        p->setPlayHead (&timeline);
        p->prepareToPlay (48000, 512);
    }
    const int latency = bottom->getLatencySamples();
    ASSERT_EQ (latency, 1616);

    std::vector<float> out ((size_t) n), want ((size_t) n);
    // The second before end: the in-time microphone's to within a sample, and in phase with the
    // top (the switch flipped it; the link did not flip it back).
    double errorDb = 0.0, agreement = 0.0;
    const auto judge = [&] (int end)
    {
        double error = 0.0, energy = 0.0;
        agreement = 0.0;
        for (int i = end - 48000; i < end - 512; ++i)
        {
            error += (double) (out[(size_t) i] - want[(size_t) i]) * (out[(size_t) i] - want[(size_t) i]);
            energy += (double) want[(size_t) i] * want[(size_t) i];
            agreement += (double) out[(size_t) i] * top[(size_t) (i - latency)];
        }
        errorDb = energy > 0.0 ? 10.0 * std::log10 (error / energy) : 0.0;
        return errorDb < -40.0 && agreement > 0.0;
    };
    juce::MidiBuffer midi;
    for (int pos = 0; pos + 512 <= n; pos += 512)
    {
        timeline.samples = 120'000'000 + pos;
        juce::AudioBuffer<float> s (2, 512), b (2, 512), r (2, 512);
        for (int c = 0; c < 2; ++c)
        {
            s.copyFrom (c, 0, top.data() + pos, 512);
            b.copyFrom (c, 0, bottomMic.data() + pos, 512);
            r.copyFrom (c, 0, inTime.data() + pos, 512);
        }
        snare->processBlock (s, midi);
        bottom->processBlock (b, midi);
        reference->processBlock (r, midi);
        std::copy_n (b.getReadPointer (0), 512, out.begin() + pos);
        std::copy_n (r.getReadPointer (0), 512, want.begin() + pos);
        // Several times faster than real time, but never faster than the analyser thread.
        if ((pos / 512) % 16 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        const int end = pos + 512;
        if (end >= 48000 * 6 && end % 48000 < 512 && judge (end))
            break;
    }
    EXPECT_LT (errorDb, -40.0);
    EXPECT_GT (agreement, 0.0);
}

#endif
