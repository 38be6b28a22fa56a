// What hosts do at once, in quick succession: instances made and dropped, every parameter set from
// another thread while the audio thread processes, the editor opened, drawn and closed, the state
// saved and restored, prepareToPlay again at other rates and block sizes. Bounded in wall time, so
// it stays a few seconds in the sanitized builds too.
#include "../../ui/UiTestSupport.h"
#include "support/Signals.h"

#include "KickProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

namespace ambrelo::test
{
namespace
{
using Clock = std::chrono::steady_clock;

/** Whether an instance still runs a timer of its own (the state tree's) or its analyser thread. */
bool runsTimer (KickProcessor& p) { return ((juce::Timer&) p.apvts).isTimerRunning(); }
bool runsAnalyser (KickProcessor& p) { return p.sync.analyser.isThreadRunning(); }

/** One tick of every timer in an editor (the frame's, the meters', the lamps'), as its message
    thread would run them. */
void tickTimers (juce::Component& c)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (&c))
        timer->timerCallback();
    for (auto* child : c.getChildren())
        tickTimers (*child);
}

/** A host's audio thread: hit-train input in blocks of varying size up to the prepared maximum,
    until told to stop. Counts blocks, and any sample that left the plug-in non-finite. */
class AudioThread
{
public:
    AudioThread (KickProcessor& p, double sr, int maxBlock, std::uint32_t seed)
    {
        HitTrainSettings s;
        s.sampleRate = sr;
        s.seconds = 1.0;
        s.intervalMs = 230.0;
        s.seed = seed;
        input = makeHitTrain (s);
        thread = std::thread ([this, &p, maxBlock, seed] { run (p, maxBlock, seed); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<long> blocks { 0 }, nonFinite { 0 };

private:
    void run (KickProcessor& p, int maxBlock, std::uint32_t seed)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> size (1, maxBlock);
        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        int at = 0;
        while (running)
        {
            const int n = size (rng);
            buffer.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i, at = (at + 1) % input.size())
            {
                buffer.setSample (0, i, input.left[(size_t) at]);
                buffer.setSample (1, i, input.right[(size_t) at]);
            }
            p.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        ++nonFinite;
            ++blocks;
        }
    }

    HitTrain input;
    std::atomic<bool> running { true };
    std::thread thread;
};

/** A host's automation: every parameter, bypass, choices and switches included, to a random
    value, over and over, until told to stop. */
class AutomationThread
{
public:
    AutomationThread (KickProcessor& p, std::uint32_t seed)
        : thread ([this, &p, seed]
                  {
                      std::mt19937 rng (seed);
                      std::uniform_real_distribution<float> value (0.0f, 1.0f);
                      const auto& params = p.getParameters();
                      while (running)
                      {
                          for (auto* param : params)
                              param->setValueNotifyingHost (value (rng));
                          ++rounds;
                          std::this_thread::yield();
                      }
                  })
    {
    }

    ~AutomationThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<long> rounds { 0 };

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

class KickHostStressTest : public UiTest
{
};

TEST_F (KickHostStressTest, InstancesSurviveEverythingAHostDoesAtOnce)
{
    struct Run
    {
        double sampleRate;
        int blockSize;
    };
    // A session moved between settings: prepareToPlay again, without a new instance.
    const std::vector<std::vector<Run>> sessions = {
        { { 44100.0, 512 }, { 96000.0, 64 } },
        { { 192000.0, 2048 }, { 48000.0, 1 } },
        { { 88200.0, 8192 }, { 44100.0, 333 } },
    };
    constexpr auto runTime = std::chrono::milliseconds (300);

    std::uint32_t seed = 1;
    for (const auto& session : sessions)
    {
        // Hosts scan and probe: instances made and dropped at once, some never prepared.
        for (int i = 0; i < 3; ++i)
        {
            auto probe = std::make_unique<KickProcessor>();
            if (i == 1)
                probe->prepareToPlay (48000.0, 256);
        }

        auto kick = std::make_unique<KickProcessor>();
        juce::MemoryBlock saved;
        for (const auto& run : session)
        {
            SCOPED_TRACE (testing::Message() << run.sampleRate << " Hz, blocks of " << run.blockSize);
            kick->setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
            kick->prepareToPlay (run.sampleRate, run.blockSize);
            if (saved.getSize() > 0)
                kick->setStateInformation (saved.getData(), (int) saved.getSize());

            AudioThread audio (*kick, run.sampleRate, run.blockSize, seed++);
            AutomationThread automation (*kick, seed++);

            // The message thread meanwhile: the editor opened, its timers ticked, drawn, closed
            // again, the state saved and restored between.
            int editors = 0;
            for (const auto end = Clock::now() + runTime; Clock::now() < end; ++editors)
            {
                {
                    std::unique_ptr<juce::AudioProcessorEditor> editor (kick->createEditorIfNeeded());
                    ASSERT_NE (editor, nullptr);
                    for (int tick = 0; tick < 3; ++tick)
                        tickTimers (*editor);
                    const auto image = render (*editor, editors % 2 == 0 ? 1.0f : 0.5f);
                    EXPECT_FALSE (image.isNull());
                }
                kick->getStateInformation (saved);
                kick->setStateInformation (saved.getData(), (int) saved.getSize());
            }

            // Every side got through several rounds while the others ran.
            while (audio.blocks.load() < 20 || automation.rounds.load() < 3)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            automation.stop();
            audio.stop();

            EXPECT_EQ (audio.nonFinite.load(), 0);
            EXPECT_GE (editors, 1);
            kick->releaseResources();
            // A released instance leaves nothing running behind it.
            EXPECT_FALSE (runsAnalyser (*kick));
            EXPECT_FALSE (runsTimer (*kick));
        }
    }
}

TEST_F (KickHostStressTest, AnInstanceWithoutEditorPostsNothingToTheMessageQueue)
{
    // A VST3 host on Linux serves the plug-in's message queue from its own run loop: a message of
    // ours still due when the host drops its last instance is dispatched through the host's freed
    // run loop. Without an editor, no timer of ours may be running, whatever the host does.
    KickProcessor kick;
    EXPECT_FALSE (runsTimer (kick));
    kick.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        for (auto* param : kick.getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
        buffer.clear();
        kick.processBlock (buffer, midi);
    }
    juce::MemoryBlock state;
    kick.getStateInformation (state);
    kick.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (runsTimer (kick));

    // With the timer gone the saved state still carries every parameter's value.
    auto* output = kick.apvts.getParameter ("output");
    output->setValueNotifyingHost (0.25f);
    const float saved = output->getValue();
    kick.getStateInformation (state);
    output->setValueNotifyingHost (0.75f);
    kick.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (output->getValue(), saved, 1e-6f);

    kick.releaseResources();
    EXPECT_FALSE (runsAnalyser (kick));
}
} // namespace
} // namespace ambrelo::test
