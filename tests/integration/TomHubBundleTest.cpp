// The real "Ambrelo Snare.vst3" and "Ambrelo Tom.vst3" in one host process, on one timeline,
// meeting only through the bus: the Tom locks to the Snare's reference in time only. In phase, its
// output moves earlier by the lag; inverted, it stays at its base delay with its own polarity.
#include "PluginHost.h"
#include "blocks/TomEq.h"
#include "bus/HitTrain.h"
#include "support/Plugins.h"
#include "support/Timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#if defined(AMBRELO_BUNDLE_SNARE) && defined(AMBRELO_BUNDLE_TOM)

using namespace ambrelo;

namespace
{
using test::Timeline;

using test::setAll;

/** What the Tom's path is with every module off, without its delay: the two low cuts at the
    default tuning and type. */
std::vector<float> lowCut (const std::vector<float>& x)
{
    TomEq eq;
    eq.prepare (48000.0);
    eq.update ({});
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = eq.lowCut[1].processSample (0, eq.lowCut[0].processSample (0, x[i]));
    return y;
}
} // namespace

TEST (TomHubBundle, TheTomLocksToTheSnareInTimeOnly)
{
    constexpr int lag = 40;
    // The analyser thread locks on its own time, later on a busy machine: an in-phase track goes
    // on (up to half a minute) until it is in line, judged once a second from the eighth on.
    const int n = 48000 * 30;
    const auto ref = test::hitTrain (n, 23);
    for (const float polarity : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (polarity);
        Timeline timeline;
        timeline.samples = polarity > 0 ? 110'000'000 : 120'000'000;
        const auto start = timeline.samples;
        auto snare = test::loadBundle (AMBRELO_BUNDLE_SNARE, 48000, 512);
        auto tom = test::pluginUnderTest ("tom").load (48000, 512);
        ASSERT_TRUE (snare != nullptr && tom != nullptr);
        snare->setPlayHead (&timeline);
        tom->setPlayHead (&timeline);
        setAll (*tom, test::pluginUnderTest ("tom").modulesOff);
        setAll (*tom, { { "syncOn", "1" } });
        snare->prepareToPlay (48000, 512);
        tom->prepareToPlay (48000, 512);
        const int latency = tom->getLatencySamples();
        ASSERT_EQ (latency, 1856);

        const auto mic = test::shifted (ref, lag, polarity, 5);
        const auto cut = lowCut (mic);
        std::vector<float> out ((size_t) n);
        // At the end: in phase lag samples earlier, in line with the Snare; inverted unmoved.
        const int shift = polarity > 0 ? lag : 0;
        const auto inLine = [&] (int end)
        {
            for (int i = end - 48000; i < end - 512; ++i)
                if (std::abs (out[(size_t) i] - cut[(size_t) (i - latency + shift)]) > 1.0e-4f)
                    return false;
            return true;
        };
        juce::MidiBuffer midi;
        int end = n;
        for (int pos = 0; pos + 512 <= n; pos += 512)
        {
            timeline.samples = start + pos;
            juce::AudioBuffer<float> s (2, 512), t (2, 512);
            for (int c = 0; c < 2; ++c)
            {
                s.copyFrom (c, 0, ref.data() + pos, 512);
                t.copyFrom (c, 0, mic.data() + pos, 512);
            }
            snare->processBlock (s, midi);
            tom->processBlock (t, midi);
            std::copy_n (t.getReadPointer (0), 512, out.begin() + pos);
            // Faster than real time, but never faster than the Tom's analyser thread.
            if ((pos / 512) % 16 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            const int done = pos + 512;
            if (done >= 48000 * 8 && done % 48000 < 512 && (polarity < 0 || inLine (done)))
            {
                end = done;
                break;
            }
        }

        // Before any lock: the plain latency.
        for (int i = latency; i < 24000; ++i)
            ASSERT_NEAR (out[(size_t) i], cut[(size_t) (i - latency)], 1.0e-5f) << i;
        for (int i = end - 48000; i < end - 512; ++i)
            ASSERT_NEAR (out[(size_t) i], cut[(size_t) (i - latency + shift)], 1.0e-4f) << i;
    }
}

#endif
