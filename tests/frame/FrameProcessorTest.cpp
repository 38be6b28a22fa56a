/*
 * Runs the shared processor frame against a stub chain whose output can be predicted sample by
 * sample: a known delay that also flips the sign. A ramp goes in through processBlock or
 * processBlockBypassed, the frame hands it to processChunk in pieces, and the tests compare the
 * result with the input shifted by the latency, positive when bypassed and negative when not. The
 * stub logs the offset and length of its chunks, which shows how a host block was cut. The fixed
 * answers, one of the two bus rules and processing before prepareToPlay are checked on
 * KickProcessor instead.
 */
#include "KickProcessor.h"
#include "frame/FrameProcessor.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A frame whose chain is a fixed delay, recording how it was called. */
struct RecordingFrame : ambrelo::FrameProcessor
{
    // Longer than the 64-sample chunks some tests prepare, so the delay has to carry over from one
    // chunk to the next.
    static constexpr int latency = 100;

    // A largest of 0 stands for a latency that does not grow; prepareToPlay then sizes the delay
    // lines from latency alone.
    explicit RecordingFrame (LayoutRule rule = LayoutRule::monoMayWiden, int largest = 0)
        : FrameProcessor ("kick", 2.5, layout(), rule), largestLatency (largest)
    {
    }

    // Static because it is called in the base class's initialiser, before any member of this
    // struct exists.
    static ambrelo::ParameterLayout layout()
    {
        ambrelo::ParameterLayout l;
        ambrelo::addBoolParam (l, "bypass", "Bypass", false);
        return l;
    }

    void prepareToPlay (double sr, int block) override
    {
        beginPrepare (sr, block);
        for (auto& d : delay)
        {
            // Room for the largest delay is made here, so growLatency only has to change the
            // distance. With largest 0 this gives 100, with 3000 it gives 3000.
            d.setSize (std::max (latency, largestLatency));
            d.delay = latency;
        }
        // Keeps the log in processChunk from reallocating for the first 1024 chunks.
        calls.reserve (1024);
        finishPrepare (latency, largestLatency);
    }

    /** What a plug-in whose latency grows once does: its chain delays more, and it says so. */
    void growLatency()
    {
        // Call it between blocks. The chain's delay and the reported latency have to change
        // together, or the bypassed signal would be out of time with the processed one.
        for (auto& d : delay)
            d.delay = largestLatency;
        setLatencySamples (largestLatency);
    }
    void releaseResources() override {}
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Works in place: each sample is read before its slot is overwritten. There are only two delay
    // lines, so channels past the second are left untouched here.
    void processChunk (juce::AudioBuffer<float>& chunk, int offset) override
    {
        calls.push_back ({ offset, chunk.getNumSamples() });
        // Mangle the signal (invert it) so a test can tell the chain's output from the bypass path.
        for (int c = 0; c < std::min (2, chunk.getNumChannels()); ++c)
            for (int i = 0; i < chunk.getNumSamples(); ++i)
                chunk.getWritePointer (c)[i] = -delay[(size_t) c].process (chunk.getReadPointer (c)[i]);
    }

    // Goes through the parameter, as a host's switch would; 1 and 0 are the ends of its normalised
    // range.
    void setBypass (bool on) { apvts.getParameter ("bypass")->setValueNotifyingHost (on ? 1.0f : 0.0f); }

    const int largestLatency;
    // One line per channel, so left and right keep separate histories.
    std::array<ambrelo::DelayLine, 2> delay;
    // Offset within the host block, then length, one pair per processChunk call.
    std::vector<std::pair<int, int>> calls;
};

// Gives each sample of a channel its own value, so a repeat, skip or shift shows. Counting begins
// at start + 1, which keeps the first sample apart from silence, and the other channels are scaled
// by -0.5 so a swap shows too: ramp (2, 3, 10) holds 11, 12, 13 and -5.5, -6, -6.5. The values
// used here are exact in a float, so the tests can compare with ==.
juce::AudioBuffer<float> ramp (int channels, int n, int start = 0)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            b.setSample (c, i, (float) (start + i + 1) * (c == 0 ? 1.0f : -0.5f));
    return b;
}
} // namespace

TEST (FrameProcessor, HostBlockIsCutIntoChunksOfAtMostMaxBlock)
{
    RecordingFrame frame;
    frame.prepareToPlay (48000, 64);
    auto buffer = ramp (2, 3 * 64 + 17);
    juce::MidiBuffer midi;
    frame.processBlock (buffer, midi);

    // 209 samples at 64 per chunk: three full ones, then the remaining 17 starting at 192.
    const std::vector<std::pair<int, int>> expected { { 0, 64 }, { 64, 64 }, { 128, 64 }, { 192, 17 } };
    EXPECT_EQ (frame.calls, expected);
}

TEST (FrameProcessor, BusLayouts)
{
    using CS = juce::AudioChannelSet;
    // Mono may widen to stereo, but stereo does not fold down to mono, and neither side may be
    // disabled.
    struct { CS in, out; bool ok; } cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::mono(), CS::stereo(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::stereo(), CS::mono(), false },
        { CS::disabled(), CS::stereo(), false },
        { CS::disabled(), CS::mono(), false },
        { CS::stereo(), CS::disabled(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::stereo(), CS::quadraphonic(), false },
    };
    KickProcessor kick;
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (kick.checkBusesLayoutSupported (layout), c.ok);
    }
}

TEST (FrameProcessor, OutputLedBusLayouts)
{
    // The output decides and the input must match it: no widening of a mono track, no missing input.
    using CS = juce::AudioChannelSet;
    struct { CS in, out; bool ok; } cases[] = {
        { CS::mono(), CS::mono(), true },
        { CS::stereo(), CS::stereo(), true },
        { CS::mono(), CS::stereo(), false },
        { CS::stereo(), CS::mono(), false },
        { CS::disabled(), CS::stereo(), false },
        { CS::disabled(), CS::mono(), false },
        { CS::stereo(), CS::disabled(), false },
        { CS::disabled(), CS::disabled(), false },
        { CS::create5point1(), CS::create5point1(), false },
        { CS::quadraphonic(), CS::quadraphonic(), false },
    };
    RecordingFrame frame (ambrelo::FrameProcessor::LayoutRule::outputLed);
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (frame.checkBusesLayoutSupported (layout), c.ok);
    }

    // With no bus at all on one side the layout holds the disabled set there.
    juce::AudioProcessor::BusesLayout outputOnly;
    outputOnly.outputBuses.add (CS::stereo());
    EXPECT_FALSE (frame.checkBusesLayoutSupported (outputOnly));
}

TEST (FrameProcessor, FixedAnswersToTheHost)
{
    KickProcessor kick;
    EXPECT_EQ (kick.getName(), "Ambrelo Kick");
    EXPECT_DOUBLE_EQ (kick.getTailLengthSeconds(), 2.5);
    EXPECT_FALSE (kick.acceptsMidi());
    EXPECT_FALSE (kick.producesMidi());
    EXPECT_FALSE (kick.isMidiEffect());
    EXPECT_EQ (kick.getNumPrograms(), 1);
    EXPECT_EQ (kick.getProgramName (0), "");
    EXPECT_TRUE (kick.hasEditor());
    EXPECT_FALSE (kick.supportsDoublePrecisionProcessing());
    // Has to stop the test on null: two null pointers would pass the comparison that follows.
    ASSERT_NE (kick.getBypassParameter(), nullptr);
    EXPECT_EQ (kick.getBypassParameter(), kick.apvts.getParameter ("bypass"));
    EXPECT_EQ (kick.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (kick.getBus (false, 0)->getName(), "Output");
}

TEST (FrameProcessor, BypassGivesTheDryInputDelayedAndSilencesExtraChannels)
{
    // Four channels: the host's buffer can be wider than our two.
    RecordingFrame frame;
    // Prepared for 128 but fed blocks of 250, so the bypass path has to cope with more than the
    // prepared size.
    frame.prepareToPlay (48000, 128);
    frame.setBypass (true);
    juce::MidiBuffer midi;

    const int n = 1000;
    // Channels 2 and 3 carry signal as well, so the zeros expected there show that the frame
    // cleared them.
    auto input = ramp (4, n);
    std::vector<float> out0, out1;
    for (int pos = 0; pos < n; pos += 250)
    {
        juce::AudioBuffer<float> block (4, 250);
        for (int c = 0; c < 4; ++c)
            block.copyFrom (c, 0, input, c, pos, 250);
        frame.processBlock (block, midi);
        for (int i = 0; i < 250; ++i)
        {
            out0.push_back (block.getSample (0, i));
            out1.push_back (block.getSample (1, i));
            EXPECT_EQ (block.getSample (2, i), 0.0f);
            EXPECT_EQ (block.getSample (3, i), 0.0f);
        }
    }
    // The chain kept running on the copy.
    EXPECT_FALSE (frame.calls.empty());
    for (int i = 0; i < n; ++i)
    {
        // Output 99 maps to -1, before the input began, and must be silent; output 100 is input
        // sample 0, which is 1 on the left.
        const int src = i - RecordingFrame::latency;
        EXPECT_EQ (out0[(size_t) i], src < 0 ? 0.0f : input.getSample (0, src)) << i;
        EXPECT_EQ (out1[(size_t) i], src < 0 ? 0.0f : input.getSample (1, src)) << i;
    }
}

TEST (FrameProcessor, BypassToggledMidStreamKeepsTheTimeline)
{
    // The chain inverts, bypass does not: each output sample is ±(input delayed by the latency),
    // with no sample repeated or skipped at either switch.
    RecordingFrame frame;
    frame.prepareToPlay (44100, 64);
    juce::MidiBuffer midi;
    const int n = 64 * 40;
    auto input = ramp (2, n);
    int pos = 0, blockIndex = 0;
    while (pos < n)
    {
        // Runs 1, 38, 75, 15, 52, 89 and so on, within 1 to 97, so some blocks are longer than the
        // prepared 64.
        const int size = std::min (n - pos, 1 + (blockIndex * 37) % 97);
        // Switches every five blocks: 0 to 4 go through the chain, 5 to 9 are bypassed.
        const bool bypassed = (blockIndex / 5) % 2 == 1;
        frame.setBypass (bypassed);
        juce::AudioBuffer<float> block (2, size);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, pos, size);
        frame.processBlock (block, midi);
        for (int i = 0; i < size; ++i)
        {
            const int src = pos + i - RecordingFrame::latency;
            const float dry = src < 0 ? 0.0f : input.getSample (0, src);
            // The change must be complete on the first sample of the block, so a crossfade would
            // fail here. During the first 100 samples -dry is -0.0f, which compares equal to 0.
            ASSERT_EQ (block.getSample (0, i), bypassed ? dry : -dry) << "sample " << pos + i;
        }
        pos += size;
        ++blockIndex;
    }
}

TEST (FrameProcessor, HostBypassCallRunsTheChainOnACopy)
{
    RecordingFrame frame;
    frame.prepareToPlay (48000, 256);
    juce::MidiBuffer midi;
    auto block = ramp (2, 256);
    // A copy taken beforehand, because the call overwrites block. The bypass parameter keeps its
    // default of off; the call alone has to bypass.
    const auto dry = block;
    frame.processBlockBypassed (block, midi);
    EXPECT_EQ (frame.calls.size(), 1u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ (block.getSample (0, i), i < RecordingFrame::latency ? 0.0f : dry.getSample (0, i - RecordingFrame::latency));
}

TEST (FrameProcessor, BypassedBlockLongerThanTheRingKeepsTheTimeline)
{
    // Longer than the ring's head room beyond the latency: taken in pieces, each piece's chunks
    // told their place in the host block.
    RecordingFrame frame;
    frame.prepareToPlay (48000, 512);
    juce::MidiBuffer midi;
    const int n = 40000;
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        frame.calls.clear();
        // The second round carries the ramp on at 40001, so its first 100 outputs must be the end
        // of the first round: sample 0 is expected to be 39901.
        auto block = ramp (2, n, round * n);
        frame.processBlockBypassed (block, midi);
        for (int i = 0; i < n; ++i)
        {
            const int src = round * n + i - RecordingFrame::latency;
            ASSERT_EQ (block.getSample (0, i), src < 0 ? 0.0f : (float) (src + 1)) << "sample " << i;
        }
        ASSERT_FALSE (frame.calls.empty());
        // Each chunk must begin where the one before ended and the lengths must add up to n, which
        // proves that offsets count from the start of the host block and not of a piece.
        int expectedOffset = 0;
        for (const auto& [offset, length] : frame.calls)
        {
            EXPECT_EQ (offset, expectedOffset);
            expectedOffset += length;
        }
        EXPECT_EQ (expectedOffset, n);
    }
}

TEST (FrameProcessor, BypassFollowsALatencyThatGrows)
{
    // Reported 100 at first, 3000 once the plug-in grows (as when a delaying stage is first used):
    // the bypassed track stays in time with each, also for host blocks as long as the ring's head room.
    constexpr int largest = 3000;
    RecordingFrame frame (ambrelo::FrameProcessor::LayoutRule::monoMayWiden, largest);
    frame.prepareToPlay (48000, 16384); // bypassed pieces as long as the head room

    EXPECT_EQ (frame.getLatencySamples(), RecordingFrame::latency);
    juce::MidiBuffer midi;

    // Block 0 runs the chain, the later ones are bypassed, and the latency grows before block 2.
    const int sizes[] = { 512, 700, 300, 16384, 5000, 16384, 1 };
    int total = 0;
    for (int n : sizes)
        total += n;
    auto input = ramp (2, total);
    int pos = 0, blockIndex = 0;
    for (int n : sizes)
    {
        SCOPED_TRACE (blockIndex);
        // This happens at position 1212, less than 3000 samples in, so all of block 2 must be
        // silent. Block 3 starts at 1512 and input sample 0 returns at its index 1488.
        if (blockIndex == 2)
            frame.growLatency();
        const bool bypassed = blockIndex != 0;
        const int latency = blockIndex < 2 ? RecordingFrame::latency : largest;
        frame.setBypass (bypassed);
        juce::AudioBuffer<float> block (2, n);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, pos, n);
        frame.processBlock (block, midi);
        for (int i = 0; i < n; ++i)
        {
            const int src = pos + i - latency;
            for (int c = 0; c < 2; ++c)
            {
                const float dry = src < 0 ? 0.0f : input.getSample (c, src);
                ASSERT_EQ (block.getSample (c, i), bypassed ? dry : -dry) << "channel " << c << ", sample " << pos + i;
            }
        }
        pos += n;
        ++blockIndex;
    }
}

TEST (FrameProcessor, ProcessingBeforePrepareGivesSilence)
{
    // Nothing of the chain is sized before prepareToPlay; a host calling early must not crash it.
    KickProcessor kick;
    juce::MidiBuffer midi;
    auto block = ramp (2, 512);
    kick.processBlock (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    // Filled again because the first call left silence, which would let the second check pass
    // without proving anything.
    block = ramp (2, 512);
    kick.processBlockBypassed (block, midi);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
}

TEST (FrameProcessor, MonoInputFeedsBothOutputsWhileBypassed)
{
    RecordingFrame frame;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // Set before prepareToPlay, so the frame is prepared with one input channel and two outputs.
    ASSERT_TRUE (frame.setBusesLayout (layout));
    frame.prepareToPlay (48000, 512);
    frame.setBypass (true);
    juce::MidiBuffer midi;
    auto block = ramp (2, 512);
    block.clear (1, 0, 512);
    juce::FloatVectorOperations::fill (block.getWritePointer (1), 0.7f, 512); // a host's garbage
    const auto input = block;
    frame.processBlock (block, midi);
    for (int i = 0; i < 512; ++i)
    {
        // Both outputs are compared with channel 0, so any of the 0.7 from channel 1 getting
        // through would fail.
        const float expected = i < RecordingFrame::latency ? 0.0f : input.getSample (0, i - RecordingFrame::latency);
        EXPECT_EQ (block.getSample (0, i), expected);
        EXPECT_EQ (block.getSample (1, i), expected);
    }
}

TEST (FrameProcessor, MetersAreRaisedAndTakenByExchange)
{
    std::atomic<float> meter { 0.0f };
    ambrelo::FrameProcessor::raiseMeter (meter, 0.5f);
    // A lower value must leave the held peak of 0.5 alone; the exchange then reads it and resets
    // the meter in one step.
    ambrelo::FrameProcessor::raiseMeter (meter, 0.25f);
    EXPECT_EQ (meter.exchange (0.0f), 0.5f);
    // A NaN must not be stored, since comparisons with it are false and it could block later
    // peaks.
    ambrelo::FrameProcessor::raiseMeter (meter, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (meter.load(), 0.0f);
}
