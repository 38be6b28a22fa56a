// Every plug-in under what hosts do at once, in quick succession: instances made and dropped,
// every parameter set from another thread while the audio thread processes, the editor opened,
// drawn and closed, the state saved and restored, prepareToPlay again at other rates and block
// sizes. Bounded in wall time, so it stays a few seconds in the sanitized builds too.
#include "../ui/UiTestSupport.h"
#include "support/Signals.h"

#include "AmbreloSnareProcessor.h"
#include "BottomProcessor.h"
#include "BusProcessor.h"
#include "HihatProcessor.h"
#include "OverheadProcessor.h"
#include "KickProcessor.h"
#include "TomProcessor.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <random>
#include <thread>
#include <type_traits>

namespace ambrelo::test
{
namespace
{
using Clock = std::chrono::steady_clock;

/** One plug-in's processor, made in process as a host makes it: whether it still runs its
    analyser thread (if it has a sync link) and whether a timer of its own runs (the state tree's,
    or the processor's). */
struct PluginFactory
{
    const char* key;
    std::function<std::unique_ptr<FrameProcessor>()> make;
    std::function<bool (FrameProcessor&)> runsAnalyser;
    std::function<bool (FrameProcessor&)> runsTimer;
    /** The track-name timer of a transmitting plug-in: it runs while the instance is prepared. */
    std::function<bool (FrameProcessor&)> runsSenderTimer;
    /** Why its instance may still post messages without an editor, if it does. */
    const char* knownTimer = nullptr;
};

template <typename Processor>
PluginFactory factory (const char* key, const char* knownTimer = nullptr)
{
    PluginFactory f;
    f.key = key;
    f.make = [] { return std::unique_ptr<FrameProcessor> (new Processor()); };
    f.runsAnalyser = [] (FrameProcessor& p)
    {
        auto& q = static_cast<Processor&> (p);
        if constexpr (requires { q.sync.analyser; })
            return q.sync.analyser.isThreadRunning();
        else if constexpr (requires { q.syncLink.analyser; q.centreAnalyser; })
            return q.syncLink.analyser.isThreadRunning() || q.centreAnalyser.isThreadRunning();
        else
            return false;
    };
    f.runsSenderTimer = [] (FrameProcessor& p)
    {
        auto& q = static_cast<Processor&> (p);
        if constexpr (requires { q.satellite.isTimerRunning(); })
            return q.satellite.isTimerRunning();
        else if constexpr (requires { q.sender.isTimerRunning(); })
            return q.sender.isTimerRunning();
        else
            return false;
    };
    // (A C-style cast reaches a private Timer base.)
    f.runsTimer = [] (FrameProcessor& p)
    {
        bool runs = ((juce::Timer&) p.apvts).isTimerRunning();
        if constexpr (std::is_base_of_v<juce::Timer, Processor>)
            runs = runs || ((juce::Timer&) static_cast<Processor&> (p)).isTimerRunning();
        return runs;
    };
    f.knownTimer = knownTimer;
    return f;
}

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
    AudioThread (FrameProcessor& p, double sr, int maxBlock, std::uint32_t seed)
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
    void run (FrameProcessor& p, int maxBlock, std::uint32_t seed)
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
    AutomationThread (FrameProcessor& p, std::uint32_t seed)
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

class HostStressTest : public UiTest, public ::testing::WithParamInterface<PluginFactory>
{
protected:
    bool runsAnalyser (FrameProcessor& p) const { return GetParam().runsAnalyser (p); }
    /** A known timer is left out of the checks, and said so in the output. */
    bool runsTimer (FrameProcessor& p) const
    {
        if (GetParam().knownTimer != nullptr)
            return false;
        return GetParam().runsTimer (p);
    }
};

TEST_P (HostStressTest, InstancesSurviveEverythingAHostDoesAtOnce)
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
    constexpr auto runTime = std::chrono::milliseconds (200);

    std::uint32_t seed = 1;
    for (const auto& session : sessions)
    {
        // Hosts scan and probe: instances made and dropped at once, some never prepared.
        for (int i = 0; i < 3; ++i)
        {
            auto probe = GetParam().make();
            if (i == 1)
                probe->prepareToPlay (48000.0, 256);
        }

        auto p = GetParam().make();
        juce::MemoryBlock saved;
        for (const auto& run : session)
        {
            SCOPED_TRACE (testing::Message() << run.sampleRate << " Hz, blocks of " << run.blockSize);
            p->setRateAndBufferSizeDetails (run.sampleRate, run.blockSize);
            p->prepareToPlay (run.sampleRate, run.blockSize);
            if (saved.getSize() > 0)
                p->setStateInformation (saved.getData(), (int) saved.getSize());

            AudioThread audio (*p, run.sampleRate, run.blockSize, seed++);
            AutomationThread automation (*p, seed++);

            // The message thread meanwhile: the editor opened, its timers ticked, drawn, closed
            // again, the state saved and restored between.
            int editors = 0;
            for (const auto end = Clock::now() + runTime; Clock::now() < end; ++editors)
            {
                {
                    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
                    ASSERT_NE (editor, nullptr);
                    for (int tick = 0; tick < 3; ++tick)
                        tickTimers (*editor);
                    const auto image = render (*editor, editors % 2 == 0 ? 1.0f : 0.5f);
                    EXPECT_FALSE (image.isNull());
                }
                p->getStateInformation (saved);
                p->setStateInformation (saved.getData(), (int) saved.getSize());
            }

            // Every side got through several rounds while the others ran.
            while (audio.blocks.load() < 20 || automation.rounds.load() < 3)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            automation.stop();
            audio.stop();

            EXPECT_EQ (audio.nonFinite.load(), 0);
            EXPECT_GE (editors, 1);
            p->releaseResources();
            // A released instance leaves nothing running behind it.
            EXPECT_FALSE (runsAnalyser (*p));
            EXPECT_FALSE (runsTimer (*p));
        }
    }
}

TEST_P (HostStressTest, AnInstanceWithoutEditorPostsNothingToTheMessageQueue)
{
    // A VST3 host on Linux serves the plug-in's message queue from its own run loop: a message of
    // ours still due when the host drops its last instance is dispatched through the host's freed
    // run loop. Without an editor, no timer of ours may be running, whatever the host does.
    if (GetParam().knownTimer != nullptr)
        GTEST_SKIP() << GetParam().knownTimer;
    auto instance = GetParam().make();
    auto& p = *instance;
    EXPECT_FALSE (runsTimer (p));
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (param->getDefaultValue());
        buffer.clear();
        p.processBlock (buffer, midi);
    }
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (runsTimer (p));

    // With the timer gone the saved state still carries the parameters' values.
    auto* output = p.getParameters().getFirst();
    ASSERT_NE (output, nullptr);
    output->setValueNotifyingHost (0.25f);
    const float saved = output->getValue();
    p.getStateInformation (state);
    output->setValueNotifyingHost (0.75f);
    p.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_NEAR (output->getValue(), saved, 1e-6f);

    p.releaseResources();
    EXPECT_FALSE (runsAnalyser (p));
    EXPECT_FALSE (GetParam().runsSenderTimer (p));
}

// Every plug-in of the build, as its processor is made in process.
INSTANTIATE_TEST_SUITE_P (Plugins, HostStressTest,
                          ::testing::Values (factory<KickProcessor> ("kick"), factory<AmbreloSnareProcessor> ("snare"),
                                             factory<BottomProcessor> ("snarebottom"), factory<HihatProcessor> ("hihat"),
                                             factory<TomProcessor> ("tom"),
                                             factory<BusProcessor> ("drumbus"), factory<OverheadProcessor> ("overhead")),
                          [] (const auto& info) { return std::string (info.param.key); });
} // namespace
} // namespace ambrelo::test
