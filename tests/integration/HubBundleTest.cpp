// The real "Ambrelo Snare.vst3" and "Ambrelo Kick.vst3" in one host process, on one timeline,
// meeting only through the bus: the Kick locks to the Snare's reference, moves its output by the
// lag, keeps it when the Snare's sync goes off, and ducks on the Snare's hits.
#include "PluginHost.h"
#include "bus/HitTrain.h"
#include "plugins/kick/KickTrack.h"
#include "support/Plugins.h"
#include "support/Timeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifdef AMBRELO_BUNDLE_SNARE

using namespace ambrelo;

namespace
{
using test::Timeline;

using test::setAll;

/** The Kick with every module off (a plain delay but for the sync alignment and the duck). */
void kickAsPlainDelay (juce::AudioPluginInstance& kick, const char* snareDuck)
{
    for (const auto& [id, value] : test::pluginsUnderTest().front().modulesOff)
        setAll (kick, { { id, value } });
    setAll (kick, { { "syncOn", "1" }, { "snareDuck", snareDuck } });
}

/** A Snare and a Kick on one timeline, the Snare first in each block as a host's graph runs
    them, each on its own track. */
struct Kit
{
    Timeline timeline;
    std::unique_ptr<juce::AudioPluginInstance> snare = test::loadBundle (AMBRELO_BUNDLE_SNARE, 48000, 512);
    std::unique_ptr<juce::AudioPluginInstance> kick = test::loadKick (48000, 512);
    std::vector<float> kickOut;
    std::int64_t start = 0;

    Kit (std::int64_t startPosition) : start (startPosition)
    {
        snare->setPlayHead (&timeline);
        kick->setPlayHead (&timeline);
    }

    void prepare()
    {
        snare->prepareToPlay (48000, 512);
        kick->prepareToPlay (48000, 512);
    }

    /** Plays samples [from, to) of both tracks. */
    void play (const std::vector<float>& snareTrack, const std::vector<float>& kickTrack, int from, int to)
    {
        kickOut.resize (kickTrack.size());
        juce::MidiBuffer midi;
        for (int pos = from; pos + 512 <= to; pos += 512)
        {
            timeline.samples = start + pos;
            juce::AudioBuffer<float> s (2, 512), k (2, 512);
            for (int c = 0; c < 2; ++c)
            {
                s.copyFrom (c, 0, snareTrack.data() + pos, 512);
                k.copyFrom (c, 0, kickTrack.data() + pos, 512);
            }
            snare->processBlock (s, midi);
            kick->processBlock (k, midi);
            std::copy_n (k.getReadPointer (0), 512, kickOut.begin() + pos);
            // Several times faster than real time, but never faster than the Kick's analyser thread.
            if ((pos / 512) % 16 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }
};
} // namespace

TEST (HubBundle, TheKickLocksToTheSnareAndMovesItsOutputByTheLag)
{
    constexpr int lag = 40;
    // Eight seconds, and as many more (in whole blocks, up to about half a minute) as a busy
    // machine's analyser thread needs to lock: it runs on its own time.
    constexpr int eight = 48000 * 8, more = 512 * 94;
    const int n = eight + 22 * more;
    const auto ref = test::hitTrain (n, 17);
    for (const float polarity : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (polarity);
        Kit kit (polarity > 0 ? 90'000'000 : 95'000'000);
        ASSERT_TRUE (kit.snare != nullptr && kit.kick != nullptr);
        kickAsPlainDelay (*kit.kick, "0");
        kit.prepare();
        const int latency = kit.kick->getLatencySamples();
        ASSERT_EQ (latency, 1904);
        const auto mic = test::shifted (ref, lag, polarity, 3);

        // Before any lock the Kick is its plain latency late.
        kit.play (ref, mic, 0, 48000);
        for (int i = latency; i < 24000; ++i)
            ASSERT_EQ (kit.kickOut[(size_t) i], mic[(size_t) (i - latency)]) << i;

        // Locked within a few seconds: the output is then lag samples earlier, with the polarity
        // put right, in line with the Snare.
        const auto inLine = [&] (int end)
        {
            for (int i = end - 48000; i < end - 512; ++i)
                if (std::abs (kit.kickOut[(size_t) i] - polarity * mic[(size_t) (i - latency + lag)]) > 1.0e-6f)
                    return false;
            return true;
        };
        int end = eight;
        kit.play (ref, mic, 48000, end);
        for (; ! inLine (end) && end + more <= n; end += more)
            kit.play (ref, mic, end, end + more);
        for (int i = end - 48000; i < end - 512; ++i)
            ASSERT_NEAR (kit.kickOut[(size_t) i], polarity * mic[(size_t) (i - latency + lag)], 1.0e-6f) << i;

        // The Snare's sync goes off: with no reference the Kick's analyser goes idle, and the
        // Kick keeps the alignment it had (a track does not jump when the Snare goes away).
        setAll (*kit.snare, { { "syncOn", "0" } });
        kit.start += end;
        kit.play (ref, mic, 0, 48000);
        for (int i = 24000; i < 48000 - 512; ++i)
            ASSERT_NEAR (kit.kickOut[(size_t) i], polarity * mic[(size_t) (i - latency + lag)], 1.0e-6f) << i;
    }
}

TEST (HubBundle, TheKickDucksSnareBleedOnTheRealSnaresHits)
{
    test::KickTrackSettings settings;
    settings.seconds = 3.0;
    settings.kickLevel = 0.0f;
    settings.snareBleed = 0.5f;
    const auto track = test::makeKickTrack (settings);

    const auto run = [&] (const char* duckDb, std::int64_t start)
    {
        Kit kit (start);
        kickAsPlainDelay (*kit.kick, duckDb);
        setAll (*kit.kick, { { "syncOn", "0" } }); // the duck alone
        kit.prepare();
        kit.play (track.snareRef, track.left, 0, track.size());
        return kit.kickOut;
    };
    const auto plain = run ("0", 100'000'000);
    const auto ducked = run ("12", 110'000'000);

    const auto energy = [] (const std::vector<float>& x, int from, int to)
    {
        double e = 0.0;
        for (int i = from; i < std::min (to, (int) x.size()); ++i)
            e += (double) x[(size_t) i] * x[(size_t) i];
        return e;
    };
    double ePlain = 0, eDucked = 0;
    for (int onset : track.snareOnsets)
    {
        if (onset < 24000)
            continue; // the envelopes settle first
        ePlain += energy (plain, onset + 1904, onset + 1904 + 3840);
        eDucked += energy (ducked, onset + 1904, onset + 1904 + 3840);
    }
    ASSERT_GT (ePlain, 0.0);
    EXPECT_LT (eDucked, 0.5 * ePlain);
}

#endif
