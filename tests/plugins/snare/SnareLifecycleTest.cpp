#include "AmbreloSnareProcessor.h"
#include "bus/Vayla.h"
#include "support/ParameterSetup.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
/** Sets (or, with no value, removes) an environment variable for one scope, then puts back what
    was there. */
class ScopedEnv
{
public:
    ScopedEnv (const char* name, std::optional<std::string> value) : name (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }
    ~ScopedEnv()
    {
        if (previous)
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }
    ScopedEnv (const ScopedEnv&) = delete;
    ScopedEnv& operator= (const ScopedEnv&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

/** Runs a snare hit train through the processor, block by block; returns the left output. */
std::vector<float> runHits (AmbreloSnareProcessor& snare, int block, double seconds = 1.0)
{
    ambrelo::test::HitTrainSettings settings;
    settings.drum = ambrelo::test::Drum::snare;
    settings.sampleRate = snare.getSampleRate() > 0 ? snare.getSampleRate() : 48000.0;
    settings.seconds = seconds;
    settings.intervalMs = 250.0;
    const auto hits = ambrelo::test::makeHitTrain (settings);
    std::vector<float> out;
    juce::MidiBuffer midi;
    for (int pos = 0; pos + block <= hits.size(); pos += block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        buffer.copyFrom (0, 0, hits.left.data() + pos, block);
        buffer.copyFrom (1, 0, hits.right.data() + pos, block);
        snare.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
    }
    return out;
}
} // namespace

// The convolution's share of the room comes from a development variable: a number clamped to
// 0..1, and 0 for a text that does not start with a number (a NaN share would silence the
// plug-in).
TEST (SnareLifecycle, ChamberShareVariable)
{
    struct { const char* what; std::optional<std::string> value; float share; } cases[] = {
        { "not set keeps the default", std::nullopt, 0.3f },
        { "a fraction", "0.75", 0.75f },
        { "above one", "2", 1.0f },
        { "negative", "-1", 0.0f },
        { "a text that is no number", "wet", 0.0f },
        { "an empty text", "", 0.0f },
        { "a number followed by text", "0.5 please", 0.5f },
        { "not a number", "nan", 0.0f },
        { "infinity", "inf", 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedEnv env ("VIRVELI_KAMMIO", c.value);
        AmbreloSnareProcessor snare;
        snare.prepareToPlay (48000, 512);
        EXPECT_FLOAT_EQ (snare.chamberShare, c.share);

        // Whatever the variable says, the room stays finite and the drum is heard.
        const auto out = runHits (snare, 512, 0.5);
        EXPECT_TRUE (ambrelo::test::allFinite (out));
        EXPECT_GT (ambrelo::test::peak (out, 0, (int) out.size()), 0.05f);
    }
}

// Both variables are read by every prepareToPlay; what they set stays for the life of the
// instance, also when a later preparation finds them gone.
TEST (SnareLifecycle, DevelopmentVariablesStayOnceSet)
{
    AmbreloSnareProcessor snare;
    EXPECT_FLOAT_EQ (snare.floridaMatch.maxRatio, 4.0f);
    EXPECT_FLOAT_EQ (snare.chamberShare, 0.3f);
    {
        ScopedEnv noKeeping ("VIRVELI_EI_KOMPENSOINTIA", std::string()); // an empty text counts
        ScopedEnv share ("VIRVELI_KAMMIO", std::string ("0.75"));
        snare.prepareToPlay (48000, 512);
        EXPECT_FLOAT_EQ (snare.floridaMatch.maxRatio, 1.0f);
        EXPECT_FLOAT_EQ (snare.floridaMatch.minRatio, 1.0f);
        EXPECT_FLOAT_EQ (snare.chamberShare, 0.75f);
    }
    ScopedEnv noKeeping ("VIRVELI_EI_KOMPENSOINTIA", std::nullopt);
    ScopedEnv share ("VIRVELI_KAMMIO", std::nullopt);
    snare.prepareToPlay (44100, 256);
    EXPECT_FLOAT_EQ (snare.floridaMatch.maxRatio, 1.0f);
    EXPECT_FLOAT_EQ (snare.chamberShare, 0.75f);

    // Without the variable the box cut's loudness keeping lifts the level back.
    AmbreloSnareProcessor fresh;
    fresh.prepareToPlay (48000, 512);
    EXPECT_FLOAT_EQ (fresh.floridaMatch.maxRatio, 4.0f);
}

// releaseResources lets go of the bus and quietens the room, breath, limiter, transient shaper
// and dry delay; the band compressors, body tone, bleed reducer and exciter keep their state.
TEST (SnareLifecycle, ReleaseResetsTheTailsAndKeepsTheTone)
{
    AmbreloSnareProcessor snare;
    ambrelo::test::setPlain (snare, { { "excite", 60.0f }, { "orgasm", 100.0f }, { "ceiling", -12.0f }, { "input", 12.0f } });
    snare.prepareToPlay (48000, 512);
    runHits (snare, 512, 1.0);

    // Busy before the release, so each check below shows a reset or a kept state.
    ASSERT_GT (snare.sigh.swell, 0.0f);
    ASSERT_LT (snare.limiter.gain, 1.0f);
    ASSERT_GT (snare.transient.inLevel.value, 0.0f);
    const float bodyCompSlow = snare.bodyComp.slow.value;
    const float crackCompSlow = snare.crackComp.slow.value;
    const float bleedSlow = snare.bleedReducer.slow.value;
    const float exciterEnvelope = snare.exciter.envelope.value;
    const float toneDetectorLevel = snare.bodyTone.detector.level;
    ASSERT_GT (bodyCompSlow, 0.0f);
    ASSERT_GT (crackCompSlow, 0.0f);
    ASSERT_GT (bleedSlow, 0.0f);
    ASSERT_GT (exciterEnvelope, 0.0f);
    ASSERT_GT (toneDetectorLevel, 0.0f);
    ASSERT_EQ (ambrelo::vayla()->streams[0].ownerId, snare.sync.ownerId);

    snare.releaseResources();

    EXPECT_EQ (snare.sigh.swell, 0.0f);
    EXPECT_EQ (snare.sigh.decay, 0.0f);
    EXPECT_EQ (snare.sigh.holdCounter, 0);
    EXPECT_EQ (snare.limiter.gain, 1.0f);
    EXPECT_EQ (snare.transient.inLevel.value, 0.0f);
    EXPECT_EQ (snare.transient.outLevel.value, 0.0f);
    EXPECT_EQ (snare.transient.gain, 1.0f);
    for (const auto& d : snare.dryDelay)
        for (float v : d.buffer)
            EXPECT_EQ (v, 0.0f);
    EXPECT_EQ (ambrelo::vayla()->streams[0].ownerId, 0);

    EXPECT_EQ (snare.bodyComp.slow.value, bodyCompSlow);
    EXPECT_EQ (snare.crackComp.slow.value, crackCompSlow);
    EXPECT_EQ (snare.bleedReducer.slow.value, bleedSlow);
    EXPECT_EQ (snare.exciter.envelope.value, exciterEnvelope);
    EXPECT_EQ (snare.bodyTone.detector.level, toneDetectorLevel);
}
