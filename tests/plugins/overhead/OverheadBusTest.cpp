// The Overhead on the shared bus with the real Snare and Kick of this process: it ducks under
// their hits (records 0 and 1), each with its own depth, and transmits its input and its track
// name on its satellite link for the Kick to read.
#include "AmbreloSnareProcessor.h"
#include "KickProcessor.h"
#include "OverheadSetup.h"
#include "bus/Vayla.h"
#include "support/Signals.h"
#include "ui/SatelliteBusReader.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ambrelo;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

std::vector<float> tone (int n, double hz, float amplitude)
{
    return test::sine (n, rate, hz, amplitude);
}

double rmsDb (const std::vector<float>& x, int from, int to)
{
    return test::toDb (test::rms (x, std::max (0, from), std::min ((int) x.size(), to)));
}
} // namespace

// The drum plug-in plays its hits first in each host block, as a track earlier in the graph;
// the Overhead then plays a steady tone. Under each hit the tone dips by about the depth of the
// duck that drum drives, and not at all under the other duck.
TEST (OverheadBus, DucksUnderTheSnaresAndTheKicksHitsEachWithItsOwnDepth)
{
    struct Case
    {
        test::Drum drum;
        float duckSnare, duckKick;
        double toneHz;
        double minDipDb, maxDipDb;
    };
    const Case cases[] = {
        { test::Drum::snare, 6, 0, 1000, 4.5, 6.5 },   // the snare ducks everything
        { test::Drum::snare, 0, 9, 1000, -0.5, 0.5 },  // the kick's depth does not answer the snare
        { test::Drum::kick, 0, 9, 60, 5.0, 9.5 },      // the kick ducks the lows
        { test::Drum::kick, 0, 9, 3000, -0.5, 1.0 },   // and leaves the highs
        { test::Drum::kick, 6, 0, 60, -0.5, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.drum == test::Drum::snare ? "snare " : "kick ") + std::to_string (c.toneHz));
        std::unique_ptr<juce::AudioProcessor> drum;
        if (c.drum == test::Drum::snare)
            drum = std::make_unique<AmbreloSnareProcessor>();
        else
            drum = std::make_unique<KickProcessor>();
        OverheadProcessor oh;
        test::Timeline drumTime, ohTime;
        drum->setPlayHead (&drumTime);
        oh.setPlayHead (&ohTime);
        test::setPlain (oh, test::overheadModulesOff);
        test::setPlain (oh, { { "duckOn", 1 }, { "duckSnare", c.duckSnare }, { "duckKick", c.duckKick } });
        drum->prepareToPlay (rate, block);
        oh.prepareToPlay (rate, block);

        test::HitTrainSettings settings;
        settings.drum = c.drum;
        settings.seconds = 4.0;
        settings.intervalMs = 700.0;
        settings.bleedLevel = 0.0f;
        auto hits = test::makeHitTrain (settings);
        const int n = hits.size();
        auto left = tone (n, c.toneHz, 0.1f), right = left;
        auto drumLeft = hits.left, drumRight = hits.right;

        const std::int64_t start = 480000;
        juce::MidiBuffer midi;
        for (int pos = 0; pos < n; pos += block)
        {
            const int len = std::min (block, n - pos);
            drumTime.samples = ohTime.samples = start + pos;
            juce::AudioBuffer<float> d (2, len), o (2, len);
            d.copyFrom (0, 0, drumLeft.data() + pos, len);
            d.copyFrom (1, 0, drumRight.data() + pos, len);
            drum->processBlock (d, midi);
            o.copyFrom (0, 0, left.data() + pos, len);
            o.copyFrom (1, 0, right.data() + pos, len);
            oh.processBlock (o, midi);
            std::copy_n (o.getReadPointer (0), len, left.begin() + pos);
        }

        // The duck leads the sound it acts on by 6 ms; every hit but the first (the keys' slow
        // envelopes start cold).
        const int latency = oh.getLatencySamples();
        const int lead = oh.duckLead;
        for (size_t k = 1; k + 1 < hits.onsets.size(); ++k)
        {
            const int at = hits.onsets[k] + latency - lead;
            const double before = rmsDb (left, at - 4800, at - 2400);
            const double under = rmsDb (left, at + 48, at + 48 + 800);
            EXPECT_GE (before - under, c.minDipDb) << "hit " << k;
            EXPECT_LE (before - under, c.maxDipDb) << "hit " << k;
        }
        if (c.duckSnare > 0 && c.drum == test::Drum::snare)
        {
            EXPECT_TRUE (oh.snareAlive.load());
        }
        if (c.drum == test::Drum::kick)
        {
            EXPECT_TRUE (oh.kickAlive.load());
            EXPECT_FALSE (oh.snareAlive.load());
        }
    }
}

// "Duck" off: nothing is read, both keys silent, no dip.
TEST (OverheadBus, DuckOffReadsNothing)
{
    OverheadProcessor oh;
    test::setPlain (oh, "duckOn", 0);
    oh.prepareToPlay (rate, block);
    juce::AudioBuffer<float> b (2, block);
    b.clear();
    juce::MidiBuffer midi;
    oh.processBlock (b, midi);
    EXPECT_FALSE (oh.snareAlive.load());
    EXPECT_FALSE (oh.kickAlive.load());
    EXPECT_EQ (oh.snareDuck.grMeterDb.load(), 0.0f);
}

// The Kick linked to the Overhead's slot (Link 2, slot index 1) reads the Overhead's input,
// mixed to mono, one look-back behind, and its lamp reads the Overhead's track name.
TEST (OverheadBus, TheKickLinkedToItsSlotReadsItsSignalAndTrackName)
{
    OverheadProcessor oh;
    KickProcessor kick;
    test::Timeline time;
    oh.setPlayHead (&time);
    kick.setPlayHead (&time);
    test::setPlain (kick, "satSlot", 2);
    oh.prepareToPlay (rate, block);
    kick.prepareToPlay (rate, block);

    juce::AudioProcessor::TrackProperties props;
    props.name = juce::String ("Overheads L/R");
    oh.updateTrackProperties (props);

    const int n = 48000;
    const auto left = test::whiteNoise (n, 0.3f, 11), right = test::whiteNoise (n, 0.3f, 12);
    const std::int64_t start = 960000;
    juce::MidiBuffer midi;
    const int lookback = kick.satellite.lookback;
    for (int pos = 0; pos + block <= n; pos += block)
    {
        time.samples = start + pos;
        juce::AudioBuffer<float> o (2, block), k (2, block);
        o.copyFrom (0, 0, left.data() + pos, block);
        o.copyFrom (1, 0, right.data() + pos, block);
        oh.processBlock (o, midi);
        k.clear();
        kick.processBlock (k, midi);
        if (pos >= lookback + block)
            for (int i = 0; i < block; ++i)
            {
                const size_t at = (size_t) (pos + i - lookback);
                ASSERT_FLOAT_EQ (kick.satellite.satBuffer.getSample (0, i), 0.5f * (left[at] + right[at])) << pos + i;
            }
    }
    EXPECT_EQ (oh.sender.slotIndex(), 1);
    EXPECT_EQ (kick.satellite.satSlotIndex.load(), 1);

    EXPECT_TRUE (oh.sender.publishNow());
    const auto reading = satelliteBusReader() (1);
    EXPECT_TRUE (reading.active);
    EXPECT_EQ (reading.trackName, "Overheads L/R");
    EXPECT_EQ (oh.sender.getTimerInterval(), 250);
}
