// The Drum Bus processor: parameters, lifecycle, state and its latency, which grows once when
// BD Thru is first used and is then told to the host from the message thread.
#include "BusParamCases.h"
#include "BusSetup.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ambrelo;
using ambrelo::test::setPlain;
using namespace ambrelo::test::drumbus;

namespace
{
/** Counts the latency changes the host is told of, and whether each came on the message thread. */
struct LatencyListener : juce::AudioProcessorListener
{
    std::atomic<int> told { 0 }, toldOffMessageThread { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (! details.latencyChanged)
            return;
        ++told;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++toldOffMessageThread;
    }
};

/** A few blocks of drum-like noise on a thread of its own, as a host's audio thread runs them. */
void renderOnAudioThread (BusProcessor& p, int blocks)
{
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (3);
        for (int b = 0; b < blocks; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (c, i, 0.3f * (random.nextFloat() - 0.5f));
            p.processBlock (buffer, midi);
        }
    });
    audio.join();
}
} // namespace

TEST (BusParameters, LayoutMatchesTheTableInOrder)
{
    BusProcessor bus;
    ambrelo::test::expectParameterLayout (bus, busParams, { .apvts = &bus.apvts, .symmetricSkew = false });
    auto* mode = dynamic_cast<juce::AudioParameterChoice*> (bus.apvts.getParameter ("mode"));
    auto* bdThru = dynamic_cast<juce::AudioParameterChoice*> (bus.apvts.getParameter ("bdThru"));
    EXPECT_EQ (mode->choices, juce::StringArray ({ "Soft", "Hard", "Brit" }));
    EXPECT_EQ (bdThru->choices, juce::StringArray ({ "Off", "Half", "Full" }));
    EXPECT_EQ ((int) bus.apvts.state.getProperty ("uiNakyma"), 1);
    EXPECT_EQ (bus.getTailLengthSeconds(), 1.0);
}

// Skew 0.5: value = start + (end - start) p^2.
TEST (BusParameters, AttackAndReleaseGiveTheLowerPartMoreTravel)
{
    BusProcessor bus;
    EXPECT_NEAR (bus.apvts.getParameter ("attack")->convertFrom0to1 (0.5f), 7.875f, 0.05f);
    EXPECT_NEAR (bus.apvts.getParameter ("release")->convertFrom0to1 (0.5f), 222.5f, 0.5f);
}

TEST (BusLatency, AFreshInstanceReportsTwoLookAheads)
{
    struct { double sr; int block; int latency; } cases[] = {
        { 44100, 256, 176 }, { 48000, 512, 192 }, { 96000, 2048, 384 }, { 192000, 512, 768 }, { 48000, 8192, 192 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        BusProcessor bus;
        bus.prepareToPlay (c.sr, c.block);
        EXPECT_EQ (bus.getLatencySamples(), c.latency);
        EXPECT_EQ (bus.latencyInUse(), c.latency);
        EXPECT_EQ (BusProcessor::latencyFor (c.sr, true), c.latency + 2560);
    }
}

// BD Thru at Half or Full, once: the audio path runs 2560 samples longer from that block on, the
// host is told once, from the message thread, and switching back to Off changes nothing.
TEST (BusLatency, GrowsOnceWhenBdThruIsFirstUsedAndTheHostIsToldFromTheMessageThread)
{
    for (const float share : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (share);
        BusProcessor bus;
        LatencyListener listener;
        bus.addListener (&listener);
        bus.prepareToPlay (48000, 512);
        ASSERT_EQ (bus.getLatencySamples(), 192);
        listener.told = 0;

        setPlain (bus, "bdThru", share);
        renderOnAudioThread (bus, 4);
        EXPECT_EQ (bus.latencyInUse(), 2752);
        EXPECT_EQ (bus.getLatencySamples(), 192); // the audio thread told nobody
        EXPECT_EQ (listener.told.load(), 0);

        test::pumpMessages (2000, [&] { return listener.told.load() > 0; });
        EXPECT_EQ (bus.getLatencySamples(), 2752);
        EXPECT_EQ (listener.told.load(), 1);
        EXPECT_EQ (listener.toldOffMessageThread.load(), 0);

        setPlain (bus, "bdThru", 0.0f);
        renderOnAudioThread (bus, 4);
        test::pumpMessages (200);
        bus.releaseResources();
        bus.prepareToPlay (48000, 512);
        EXPECT_EQ (bus.getLatencySamples(), 2752);
        EXPECT_EQ (bus.latencyInUse(), 2752);
        EXPECT_EQ (listener.told.load(), 1);
        bus.removeListener (&listener);
    }
}

// A state saved with BD Thru on: loaded before preparing, the preparation reports the longer
// latency; loaded into a running instance, the next block latches it and the host is told once.
TEST (BusLatency, AStateWithBdThruOnLatchesAtTheNextPreparationOrBlock)
{
    juce::MemoryBlock blob;
    {
        BusProcessor source;
        setPlain (source, "bdThru", 2.0f);
        source.getStateInformation (blob);
    }
    {
        BusProcessor bus;
        bus.setStateInformation (blob.getData(), (int) blob.getSize());
        bus.prepareToPlay (44100, 256);
        EXPECT_EQ (bus.getLatencySamples(), 2736);
    }
    {
        BusProcessor bus;
        LatencyListener listener;
        bus.addListener (&listener);
        bus.prepareToPlay (48000, 512);
        listener.told = 0;
        bus.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (bus.getLatencySamples(), 192);
        renderOnAudioThread (bus, 2);
        test::pumpMessages (2000, [&] { return listener.told.load() > 0; });
        EXPECT_EQ (bus.getLatencySamples(), 2752);
        EXPECT_EQ (listener.told.load(), 1);
        EXPECT_EQ (listener.toldOffMessageThread.load(), 0);
        bus.removeListener (&listener);
    }
}

// Between the latching block and the host being told, bypass already reads its ring at the
// longer latency, so bypassed and processed audio stay in time with each other.
TEST (BusLatency, BypassFollowsTheLatencyTheAudioPathRunsAt)
{
    BusProcessor bus;
    setPlain (bus, test::busModulesOff);
    bus.prepareToPlay (48000, 512);
    setPlain (bus, "bdThru", 2.0f);
    const int n = 8192;
    std::vector<float> left (n, 0.0f), right (n, 0.0f);
    left[100] = 1.0f;
    right[100] = -0.5f;
    // The first block latches BD Thru; bypass follows from the second on.
    std::vector<float> first (left.begin(), left.begin() + 512), firstRight (right.begin(), right.begin() + 512);
    test::playThrough (bus, first, firstRight, 512);
    ASSERT_EQ (bus.getLatencySamples(), 192);
    setPlain (bus, "bypass", 1.0f);
    std::vector<float> rest (n - 512, 0.0f), restRight (n - 512, 0.0f);
    test::playThrough (bus, rest, restRight, 512);
    for (int i = 0; i < n - 512; ++i)
    {
        ASSERT_EQ (rest[(size_t) i], i + 512 == 100 + 2752 ? 1.0f : 0.0f) << i;
        ASSERT_EQ (restRight[(size_t) i], i + 512 == 100 + 2752 ? -0.5f : 0.0f) << i;
    }
}

TEST (BusState, SavesVersionFourWithoutSyncKeysAndIgnoresForeignBlobs)
{
    BusProcessor bus;
    setPlain (bus, { { "swell", 7.5f }, { "mode", 0.0f }, { "mix", 40.0f } });
    juce::MemoryBlock blob;
    bus.getStateInformation (blob);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PARAMS");
    EXPECT_EQ (xml->getIntAttribute ("versio"), 4);
    EXPECT_EQ (xml->getIntAttribute ("uiNakyma"), 1);
    EXPECT_FALSE (xml->hasAttribute ("syncLag"));
    EXPECT_FALSE (xml->hasAttribute ("syncPol"));

    BusProcessor copy;
    copy.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_FLOAT_EQ (copy.params.swell->load(), 7.5f);
    EXPECT_FLOAT_EQ (copy.params.mode->load(), 0.0f);
    EXPECT_FLOAT_EQ (copy.params.mix->load(), 40.0f);

    juce::XmlElement foreign ("OTHER");
    foreign.setAttribute ("versio", 4);
    juce::MemoryBlock other;
    juce::AudioProcessor::copyXmlToBinary (foreign, other);
    copy.setStateInformation (other.getData(), (int) other.getSize());
    copy.setStateInformation (blob.getData(), 7); // truncated
    EXPECT_FLOAT_EQ (copy.params.swell->load(), 7.5f);
}

// A mono bus processes channel 0 alone; both meter entries show it. Nothing allocates.
TEST (BusLifecycle, MonoProcessesChannelZeroAndMirrorsTheMeters)
{
    BusProcessor bus;
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add (juce::AudioChannelSet::mono());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (bus.setBusesLayout (mono));
    setPlain (bus, { { "compOn", 1.0f }, { "swell", 6.0f }, { "loud", 50.0f }, { "dist", 30.0f }, { "bdThru", 2.0f } });
    bus.prepareToPlay (48000, 512);
    juce::AudioBuffer<float> buffer (1, 512);
    juce::MidiBuffer midi;
    long allocations = 0;
    for (int b = 0; b < 40; ++b)
    {
        for (int i = 0; i < 512; ++i)
            buffer.setSample (0, i, 0.5f * std::sin (0.05f * (float) (b * 512 + i)));
        test::AllocationCounter counter;
        bus.processBlock (buffer, midi);
        allocations += counter.total();
    }
    EXPECT_EQ (allocations, 0);
    const float in0 = bus.inMeter[0].load(), out0 = bus.outMeter[0].load();
    EXPECT_GT (in0, 0.0f);
    EXPECT_GT (out0, 0.0f);
    EXPECT_EQ (bus.inMeter[1].load(), in0);
    EXPECT_EQ (bus.outMeter[1].load(), out0);
}
