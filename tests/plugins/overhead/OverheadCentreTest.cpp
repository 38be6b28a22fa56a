// The centre aligner: the right microphone measured against the left with the second analyser,
// and one side delayed against the other so the snare sits in the middle.
#include "OverheadSetup.h"
#include "bus/HitTrain.h"

#include <gtest/gtest.h>

namespace
{
/** The processor with every module off but the centre, its analyser driven by hand (the thread
    stopped after preparation) so the test decides when windows are analysed. */
struct CentreSession
{
    OverheadProcessor p;
    ambrelo::test::Timeline timeline;
    std::int64_t position = 0;

    explicit CentreSession (double sr = 48000)
    {
        p.setPlayHead (&timeline);
        ambrelo::test::setPlain (p, ambrelo::test::overheadModulesOff);
        ambrelo::test::setPlain (p, "centerOn", 1);
        p.prepareToPlay (sr, 512);
        p.centreAnalyser.stopThread (2000);
    }

    void play (std::vector<float>& left, std::vector<float>& right)
    {
        ambrelo::test::runStereo (p, timeline, left, right, 512, position,
                                  [this] (std::int64_t, int) { while (p.centreAnalyser.analyseNextWindow()) {} });
        position += (std::int64_t) left.size();
    }

    /** Right delay minus left delay, once the crossfades have ended. */
    int relativeDelay() const { return p.centreDelay[1].newDelay - p.centreDelay[0].newDelay; }
};

/** The lag (within +-range) at which b best matches a, by the magnitude of the correlation. */
int bestLag (const std::vector<float>& a, const std::vector<float>& b, int from, int to, int range)
{
    int best = 0;
    double bestValue = -1.0;
    for (int lag = -range; lag <= range; ++lag)
    {
        double s = 0.0;
        for (int i = from; i < to; ++i)
            s += (double) a[(size_t) i] * b[(size_t) (i + lag)];
        if (std::abs (s) > bestValue)
            bestValue = std::abs (s), best = lag;
    }
    return best;
}
} // namespace

// The right channel is the left delayed by 20 samples, once as it is and once inverted: after
// the lock the two lines cancel the offset and the output channels line up within a sample.
TEST (OverheadCentre, CentresAPairWhoseRightChannelIsTheLeftDelayed)
{
    for (float gain : { 1.0f, -1.0f })
    {
        SCOPED_TRACE (gain);
        CentreSession s;
        const int n = 48000 * 8;
        auto left = ambrelo::test::hitTrain (n, 21);
        auto right = ambrelo::test::shifted (left, 20, gain, 22);
        const auto inLeft = left, inRight = right;
        s.play (left, right);

        ASSERT_EQ (s.p.centreAnalyser.state.load(), virveli::SyncAnalyser::locked);
        EXPECT_NEAR (s.p.centreAnalyser.lag.load(), -20, 1); // the left arrives first
        EXPECT_NEAR (s.relativeDelay(), -20, 1);
        EXPECT_EQ (s.p.centreState(), 2);

        // The last two seconds, well after the crossfade: the output channels line up.
        EXPECT_LE (std::abs (bestLag (left, right, n - 96000, n - 2000, 40)), 1);
        EXPECT_EQ (std::abs (bestLag (inLeft, inRight, n - 96000, n - 2000, 40)), 20);
    }
}

// The delays never leave their range, whatever the analyser reports, and switching the centre
// off drops the lock (the lamp goes dark) with both sides back at R.
TEST (OverheadCentre, ClampsTheLagAndDropsTheLockWhenSwitchedOff)
{
    CentreSession s;
    const int r = s.p.centreMaxLag;
    ASSERT_EQ (r, 240);
    s.p.centreAnalyser.lag.store (5000);
    s.p.centreAnalyser.state.store (virveli::SyncAnalyser::locked);
    std::vector<float> left (1024), right (1024);
    s.play (left, right);
    EXPECT_EQ (s.relativeDelay(), 2 * r);
    EXPECT_EQ (s.p.centreDelay[0].newDelay, 0);

    ambrelo::test::setPlain (s.p, "centerOn", 0);
    s.play (left, right);
    EXPECT_EQ (s.p.centreState(), 0);
    EXPECT_EQ (s.p.centreDelay[0].newDelay, r);
    EXPECT_EQ (s.p.centreDelay[1].newDelay, r);
}

// Mono in and out: no analysis, both channels at R.
TEST (OverheadCentre, MonoInputIsNeverAnalysed)
{
    OverheadProcessor p;
    ASSERT_TRUE (p.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } }));
    p.prepareToPlay (48000, 512);
    p.centreAnalyser.stopThread (2000);
    juce::AudioBuffer<float> b (1, 512);
    juce::MidiBuffer midi;
    for (int k = 0; k < 10; ++k)
    {
        for (int i = 0; i < 512; ++i)
            b.setSample (0, i, 0.3f * std::sin (0.05f * (float) (k * 512 + i)));
        p.processBlock (b, midi);
    }
    EXPECT_EQ (p.centreAnalyser.fifo.getNumReady(), 0);
    EXPECT_EQ (p.centreState(), 0);
    EXPECT_EQ (p.centreDelay[0].newDelay, p.centreMaxLag);
}

// "keskiLag" carries a locked centre at 48 kHz: saved at 44.1 kHz with lag 10 it is 11, and it
// reopens locked at another rate at once, before any measurement.
TEST (OverheadCentre, SavesAndRestoresTheCentreLagAcrossRates)
{
    OverheadProcessor a;
    a.prepareToPlay (44100, 512);
    a.centreAnalyser.restoreLock (10, 1.0f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("keskiLag"), 11);

    // Loaded before the first preparation: pending, applied by it, and by every later one.
    OverheadProcessor b;
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (b.centreRestorePending);
    b.prepareToPlay (96000, 512);
    EXPECT_EQ (b.centreState(), 2);
    EXPECT_EQ (b.centreAnalyser.lag.load(), 22);
    b.centreAnalyser.stopThread (2000);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    b.processBlock (block, midi);
    EXPECT_EQ (b.centreDelay[1].newDelay - b.centreDelay[0].newDelay, 22);

    // Loaded into a prepared instance: applied at once, at its rate.
    OverheadProcessor c;
    c.prepareToPlay (48000, 512);
    c.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (c.centreState(), 2);
    EXPECT_EQ (c.centreAnalyser.lag.load(), 11);

    // A state without the key leaves nothing pending.
    OverheadProcessor fresh;
    juce::MemoryBlock plain;
    fresh.getStateInformation (plain);
    b.setStateInformation (plain.getData(), (int) plain.getSize());
    EXPECT_FALSE (b.centreRestorePending);

    // Damaged values clamp instead of wrapping; no number restores nothing.
    for (const char* damaged : { "1e30", "-2147483648", "nan" })
    {
        auto copy = juce::ValueTree::fromXml (*xml);
        copy.setProperty ("keskiLag", juce::String (damaged), nullptr);
        juce::MemoryBlock bad;
        juce::AudioProcessor::copyXmlToBinary (*copy.createXml(), bad);
        OverheadProcessor d;
        d.setStateInformation (bad.getData(), (int) bad.getSize());
        d.prepareToPlay (48000, 512);
        EXPECT_LE (std::abs (d.centreAnalyser.lag.load()), 480) << damaged;
    }
}

// The Snare alignment and the centre travel side by side in one state, each at 48 kHz.
TEST (OverheadCentre, SyncLockAndCentreLagAreSavedTogetherAndRestoredAtAnotherRate)
{
    OverheadProcessor a;
    a.prepareToPlay (44100, 512);
    a.syncLink.analyser.restoreLock (100, -1.0f);
    a.centreAnalyser.restoreLock (-30, 1.0f);
    juce::MemoryBlock blob;
    a.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getIntAttribute ("syncLag"), 109); // round (100 x 48000 / 44100)
    EXPECT_EQ (xml->getDoubleAttribute ("syncPol"), -1.0);
    EXPECT_EQ (xml->getIntAttribute ("keskiLag"), -33);

    OverheadProcessor b;
    b.prepareToPlay (96000, 512);
    b.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (b.syncLink.analyser.state.load(), virveli::SyncAnalyser::locked);
    EXPECT_EQ (b.syncLink.analyser.lag.load(), 218);
    EXPECT_EQ (b.syncLink.analyser.polarity.load(), -1.0f);
    EXPECT_EQ (b.centreAnalyser.lag.load(), -66);

    // An unlocked instance saves neither key.
    OverheadProcessor c;
    c.prepareToPlay (48000, 512);
    c.getStateInformation (blob);
    const auto plain = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    EXPECT_FALSE (plain->hasAttribute ("syncLag"));
    EXPECT_FALSE (plain->hasAttribute ("keskiLag"));
}
