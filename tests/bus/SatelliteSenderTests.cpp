/*
 * Exercises the sender and the transmitter against private, zeroed buses. Transmitting supplies
 * the plug-in around the sender: set() changes a parameter, run() pushes a block through
 * processBlock so that the sender gets its chunks, and publishNow() is called directly so that no
 * test waits for the timer. A name goes out only once a chunk has been transmitted, so the usual
 * order is prepare, name, run, publish.
 */
#include "bus/SatelliteSender.h"
#include "frame/FrameProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

using ambrelo::SatelliteTransmitter;
using ambrelo::Vayla;

namespace
{
/** A bus of its own, so that nothing else in the test process sees or disturbs it. */
struct PrivateBus
{
    // calloc hands out the bus as zeroed memory with no constructor run, so a slot starts unnamed
    // and with zero counters; the deleter has to be free to match.
    std::unique_ptr<Vayla, decltype (&std::free)> block { static_cast<Vayla*> (std::calloc (1, sizeof (Vayla))),
                                                          &std::free };
    Vayla* get() const { return block.get(); }

    std::string name (int slot) const
    {
        char text[ambrelo::SatelliteSlot::trackNameSize] = {};
        EXPECT_TRUE (block->satellites[slot].copyTrackName (text));
        return text;
    }
    bool anyNamed() const
    {
        for (int s = 0; s < Vayla::numSatellites; ++s)
            if (! name (s).empty())
                return true;
        return false;
    }
};

/** A transmitting plug-in reduced to its wiring: "satSlot" and "satOn", the sender fed once per
    chunk, the host's track properties and state loads handed on. */
struct Transmitting : ambrelo::FrameProcessor
{
    // The base comes first because sender needs its apvts; layout() is static since it is called
    // before the object exists.
    Transmitting (SatelliteTransmitter::SlotFollow follow, Vayla* bus)
        : FrameProcessor ("kick", 0.5, layout()), sender (apvts, follow, bus)
    {
    }

    static ambrelo::ParameterLayout layout()
    {
        ambrelo::ParameterLayout l;
        ambrelo::addFloatParam (l, "satSlot", "Link", juce::NormalisableRange<float> (1.0f, 8.0f, 1.0f), 2.0f, "");
        ambrelo::addBoolParam (l, "satOn", "Satellite", true);
        ambrelo::addBoolParam (l, "bypass", "Bypass", false);
        return l;
    }

    void prepareToPlay (double sr, int block) override
    {
        beginPrepare (sr, block);
        sender.prepare (maxBlock);
        finishPrepare (0);
    }
    void releaseResources() override { sender.release(); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }

    void setStateInformation (const void* data, int size) override
    {
        FrameProcessor::setStateInformation (data, size);
        // Comes after the base has restored the parameters, so that the sender sees the loaded
        // "satSlot" and not the old one.
        sender.stateLoaded();
    }
    void updateTrackProperties (const TrackProperties& properties) override { sender.updateTrackProperties (properties); }

    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override
    {
        const bool on = apvts.getRawParameterValue ("satOn")->load() > 0.5f;
        // The offset gives later chunks of a block their own place on the timeline: with chunks of
        // 256, the second one of the first block starts at 1256.
        sender.processChunk (on, blockPosition + offset, chunk, std::min (2, chunk.getNumChannels()));
    }

    void set (const char* id, float value)
    {
        auto* p = apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }
    void run (int n, float left = 0.5f, float right = -0.25f)
    {
        juce::AudioBuffer<float> block (2, n);
        block.clear();
        juce::FloatVectorOperations::fill (block.getWritePointer (0), left, n);
        juce::FloatVectorOperations::fill (block.getWritePointer (1), right, n);
        juce::MidiBuffer midi;
        processBlock (block, midi);
        // Moves on after the block, so successive runs are contiguous and processChunk sees the
        // start of the current one.
        blockPosition += n;
    }
    static TrackProperties named (const juce::String& name)
    {
        TrackProperties p;
        p.name = name;
        return p;
    }

    std::int64_t blockPosition = 1000;
    ambrelo::SatelliteSender sender;
};
} // namespace

TEST (SatelliteSender, PublishesTheTrackNameEveryQuarterSecondIntoTheSlotInUse)
{
    PrivateBus bus;
    Transmitting plugin (SatelliteTransmitter::SlotFollow::always, bus.get());
    EXPECT_FALSE (plugin.sender.isTimerRunning()) << "only a prepared instance publishes";
    EXPECT_EQ (plugin.sender.slotIndex(), 1) << "\"Link\" 2 from construction on";

    plugin.updateTrackProperties (Transmitting::named ("Overheads"));
    EXPECT_FALSE (plugin.sender.publishNow()) << "no chunk has gone out yet";
    EXPECT_FALSE (bus.anyNamed());

    plugin.prepareToPlay (48000, 256);
    EXPECT_TRUE (plugin.sender.isTimerRunning());
    EXPECT_EQ (plugin.sender.getTimerInterval(), 250);
    plugin.run (512);
    EXPECT_EQ (bus.get()->satellites[1].writeCount, 2) << "two chunks";
    EXPECT_EQ (bus.get()->satellites[1].peak, 0.125f) << "the mean of 0.5 and -0.25";
    EXPECT_TRUE (plugin.sender.publishNow());
    EXPECT_EQ (bus.name (1), "Overheads");
    EXPECT_FALSE (plugin.sender.publishNow()) << "once per name and slot";
    plugin.releaseResources();
    EXPECT_FALSE (plugin.sender.isTimerRunning()) << "a released instance posts nothing";
    plugin.prepareToPlay (48000, 256);

    // Properties without a name, or with an empty one, change nothing.
    plugin.updateTrackProperties ({});
    plugin.updateTrackProperties (Transmitting::named (""));
    EXPECT_FALSE (plugin.sender.publishNow());
    EXPECT_EQ (bus.name (1), "Overheads");

    plugin.updateTrackProperties (Transmitting::named (juce::String::fromUTF8 ("Ylh\xc3\xa4\xc3\xa4ll\xc3\xa4")));
    // No chunk has run since the second prepareToPlay, yet the new name goes out: the chunks sent
    // before the release still count. The refusal above was therefore about the unchanged name.
    EXPECT_TRUE (plugin.sender.publishNow());
    EXPECT_EQ (bus.name (1), "Ylh\xc3\xa4\xc3\xa4ll\xc3\xa4") << "UTF-8 as the host gave it";
}

TEST (SatelliteSender, NoNameWhileTransmittingIsOff)
{
    PrivateBus bus;
    Transmitting plugin (SatelliteTransmitter::SlotFollow::always, bus.get());
    plugin.prepareToPlay (48000, 256);
    plugin.updateTrackProperties (Transmitting::named ("Room"));
    plugin.set ("satOn", 0.0f);
    // The block still reaches the sender, with on false, which must keep both name and samples off
    // the bus.
    plugin.run (256);
    EXPECT_FALSE (plugin.sender.publishNow());
    EXPECT_FALSE (bus.anyNamed());
    EXPECT_EQ (bus.get()->satellites[1].active, 0) << "nor any sample";

    // On again after a pause in which another transmitter named the slot: ours goes back in.
    plugin.set ("satOn", 1.0f);
    plugin.run (256);
    EXPECT_TRUE (plugin.sender.publishNow());
    plugin.set ("satOn", 0.0f);
    plugin.run (256);
    EXPECT_FALSE (plugin.sender.publishNow());
    ASSERT_TRUE (bus.get()->satellites[1].setTrackName ("Someone else"));
    plugin.set ("satOn", 1.0f);
    plugin.run (256);
    // Name and slot are the same as at the first publish, so a true result here shows that the
    // pause lifted the once-per-name rule.
    EXPECT_TRUE (plugin.sender.publishNow());
    EXPECT_EQ (bus.name (1), "Room");
}

TEST (SatelliteSender, SlotFollowsTheLinkAsEachPlugInNeeds)
{
    // The Overhead's slot follows "Link" always, the Hihat + Cymbal's only while it transmits;
    // a loaded state moves both at once.
    struct Case
    {
        const char* what;
        SatelliteTransmitter::SlotFollow follow;
        int slotAfterChangeWhileOff;
    };
    // Link 5 is slot index 4. With the satellite off, following always gives 4, while the other
    // mode keeps index 1 from the default Link 2.
    for (const auto& c : { Case { "always", SatelliteTransmitter::SlotFollow::always, 4 },
                           Case { "while transmitting", SatelliteTransmitter::SlotFollow::whileTransmitting, 1 } })
    {
        SCOPED_TRACE (c.what);
        PrivateBus bus;
        Transmitting plugin (c.follow, bus.get());
        plugin.prepareToPlay (48000, 256);
        plugin.set ("satOn", 0.0f);
        plugin.set ("satSlot", 5.0f);
        plugin.run (256);
        EXPECT_EQ (plugin.sender.slotIndex(), c.slotAfterChangeWhileOff);

        // No block runs after this change, so the 7 reaches the second instance purely through the
        // saved state, together with "satOn" at 0.
        plugin.set ("satSlot", 7.0f);
        juce::MemoryBlock saved;
        plugin.getStateInformation (saved);
        Transmitting other (c.follow, bus.get());
        other.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (other.sender.slotIndex(), 6) << "before any chunk, satellite off";

        other.updateTrackProperties (Transmitting::named ("Hats"));
        other.prepareToPlay (48000, 256);
        other.set ("satOn", 1.0f);
        other.run (256);
        EXPECT_TRUE (other.sender.publishNow());
        EXPECT_EQ (bus.name (6), "Hats");
        EXPECT_EQ (bus.name (0), "") << "slot index 0 is nobody's default";
    }
}

TEST (SatelliteTransmitter, LinkValuesOutsideTheRangeStayInside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Fractions truncate, so 2.9 gives index 1. Values beyond the ends clamp, and NaN goes to 0.
    // 3e9 is larger than a 32-bit int can hold, so the limit has to act before any conversion to
    // int.
    const std::pair<float, int> cases[] = { { 1.0f, 0 }, { 2.9f, 1 }, { 8.0f, 7 }, { 0.0f, 0 }, { -5.0f, 0 },
                                            { 9.0f, 7 }, { 3e9f, 7 }, { nan, 0 },
                                            { std::numeric_limits<float>::infinity(), 7 } };
    for (const auto& [link, slot] : cases)
        EXPECT_EQ (SatelliteTransmitter::slotForLink (link), slot) << link;
}

TEST (SatelliteTransmitter, SendsOnlyFiniteSamplesAndLongChunksInPieces)
{
    PrivateBus bus;
    SatelliteTransmitter transmitter (SatelliteTransmitter::SlotFollow::always, bus.get());
    // 200 samples in pieces of 64 are 64, 64, 64 and 8, hence the four writes below. The NaN at 3
    // falls in the first piece and the infinity at 150 in the third, so the replacement has to
    // work beyond the first piece.
    transmitter.prepare (64);
    std::vector<float> left (200, 0.25f);
    left[3] = std::numeric_limits<float>::quiet_NaN();
    left[150] = std::numeric_limits<float>::infinity();
    const float* channels[] = { left.data() };
    transmitter.processChunk (true, 4.0f, 5000, channels, 1, 200);

    auto& slot = bus.get()->satellites[3];
    EXPECT_EQ (slot.lastPos, 5199) << "the whole chunk, though longer than prepared";
    EXPECT_EQ (slot.writeCount, 4);
    // Samples that are not finite must become 0 before the peak is taken, or the infinity would
    // win.
    EXPECT_EQ (slot.peak, 0.25f);
    // Position 5000 + i serves directly as the ring index, which holds while positions stay below
    // the ring's length.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ (slot.ring[5000 + i], i == 3 || i == 150 ? 0.0f : 0.25f) << i;
}

TEST (SatelliteTransmitter, ChunksAllocateNothing)
{
    PrivateBus bus;
    SatelliteTransmitter transmitter (SatelliteTransmitter::SlotFollow::always, bus.get());
    transmitter.prepare (512);
    std::vector<float> left (8192, 0.1f), right (8192, -0.1f);
    const float* channels[] = { left.data(), right.data() };
    // Created after prepare and the vectors, whose allocations are allowed; from here to total()
    // nothing may allocate, test code included.
    ambrelo::test::AllocationCounter counter;
    std::int64_t pos = 0;
    for (int n : { 512, 1, 8192, 300 })
    {
        transmitter.processChunk (true, 2.0f, pos, channels, 2, n);
        pos += n;
    }
    // Switching off and changing Link in the same call covers the path that stops sending.
    transmitter.processChunk (false, 3.0f, pos, channels, 2, 512);
    EXPECT_EQ (counter.total(), 0);
}
