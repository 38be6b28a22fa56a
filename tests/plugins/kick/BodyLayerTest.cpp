/*
 * Runs synthetic kick tracks through BodyLayer and examines only the sample it mixes in. The
 * helper added processes a copy of the track in chunks and subtracts the dry input, which leaves
 * exactly 0 where the layer stays silent. For playback, prepare takes the rate and the WAV bytes,
 * update turns tune and thump into a read step and a level, and process detects kicks and plays.
 */
#include "KickLayerHarness.h"
#include "KickTrack.h"
#include "layers/BodyLayer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrelo
{
namespace
{
/** One kick after silence, at 20 ms. */
test::KickTrack oneKick (double sr)
{
    // Half a second at 1000 ms between kicks leaves room for one, and without bleed nothing else
    // can trigger the layer.
    test::KickTrackSettings s;
    s.sampleRate = sr;
    s.seconds = 0.5;
    s.kickIntervalMs = 1000.0;
    s.snareBleed = 0.0f;
    s.cymbalBleed = 0.0f;
    return test::makeKickTrack (s);
}

/** What the layer added to the left channel. */
std::vector<float> added (BodyLayer& layer, const test::KickTrack& t)
{
    auto out = t;
    test::runChunks (out.left, out.right, 512, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         for (int i = 0; i < n; ++i)
                             layer.process (ch, numChannels, i);
                     });
    std::vector<float> a ((size_t) t.size());
    for (int i = 0; i < t.size(); ++i)
        a[(size_t) i] = out.left[(size_t) i] - t.left[(size_t) i];
    return a;
}

// Starts at 1 / length, not 0, so that even the first sample shows as non-zero, and is a straight
// line, so that interpolation gives the exact in-between value. With length 400, position 144
// holds 145 / 400 = 0.3625.
std::vector<float> ramp (int length)
{
    std::vector<float> x ((size_t) length);
    for (int k = 0; k < length; ++k)
        x[(size_t) k] = (float) (k + 1) / (float) length;
    return x;
}
} // namespace

TEST (BodyLayer, PitchFollowsTuneWithinLimits)
{
    struct Case { double sr; float tune; double step; };
    // The limits 0.4 and 2.5 bound tune / 90.4 before the rate conversion. At 192 kHz, tune 500
    // asks for 5.53, is cut to 2.5 and then scaled by 48000 / 192000 to 0.625; a limit on the
    // finished step would let 1.38 through.
    const Case cases[] = {
        { 48000.0, 90.4f, 1.0 },  // the sample's own pitch
        { 96000.0, 90.4f, 0.5 },  // the same pitch at 96 kHz
        { 44100.0, 90.4f, 48000.0 / 44100.0 },
        { 48000.0, 45.2f, 0.5 },
        { 48000.0, 20.0f, 0.4 },  // lowest ratio
        { 48000.0, 500.0f, 2.5 }, // highest ratio
        { 192000.0, 500.0f, 0.625 },
    };
    for (const auto& c : cases)
    {
        BodyLayer layer;
        layer.prepare (c.sr, nullptr, 0);
        layer.update (c.tune, 6.0f);
        EXPECT_NEAR (layer.step, c.step, 1.0e-6) << c.sr << " Hz, tune " << c.tune;
    }
}

TEST (BodyLayer, LevelFromThump)
{
    // Thump 6 expects 0.725 * 1.7 = 1.2325, well over half of the full 1.7, so a straight line
    // would fail here.
    const std::pair<float, float> cases[] = { { -3.0f, 0.0f }, { 0.0f, 0.0f }, { 6.0f, (0.275f + 0.45f) * 1.7f }, { 12.0f, 1.7f }, { 24.0f, 1.7f } };
    for (const auto& [thump, level] : cases)
    {
        BodyLayer layer;
        layer.update (90.4f, thump);
        EXPECT_NEAR (layer.level, level, 1.0e-6f) << thump;
    }
}

TEST (BodyLayer, PlaysTheSampleFromItsOffsetToOneBeforeItsEnd)
{
    // A ramp as the sample makes the read positions visible: every added value is
    // gain * (position + 1) / length, interpolated between samples.
    const int length = 400;
    const auto bytes = test::wavBytes (ramp (length));
    struct Case { double sr; float tune; };
    for (const auto c : { Case { 48000.0, 90.4f }, Case { 96000.0, 90.4f }, Case { 48000.0, 226.0f } })
    {
        SCOPED_TRACE (std::to_string ((int) c.sr) + " Hz, tune " + std::to_string (c.tune));
        BodyLayer layer;
        layer.prepare (c.sr, bytes.data(), bytes.size());
        ASSERT_EQ ((int) layer.sample.size(), length);
        layer.update (c.tune, 12.0f);
        const auto a = added (layer, oneKick (c.sr));

        int first = -1, last = -1;
        for (int i = 0; i < (int) a.size(); ++i)
            if (a[(size_t) i] != 0.0f)
            {
                first = first < 0 ? i : first;
                last = i;
            }
        ASSERT_GE (first, 0);
        // The hit's gain isn't known in advance, so it is solved from the first value and must
        // then hold for all later ones; a fade would break the match. The offset counts positions
        // in the sample, so it is 144 at 96 kHz too.
        const double gain = (double) a[(size_t) first] / ((144.0 + 1.0) / length); // starts at sample 144
        EXPECT_GT (gain, 0.5);
        for (int i = first; i <= last; ++i)
        {
            const double pos = 144.0 + (i - first) * layer.step;
            ASSERT_NEAR (a[(size_t) i], gain * (pos + 1.0) / length, 1.0e-5) << i - first;
        }
        // The last read interpolates between the last two samples.
        const double lastPos = 144.0 + (last - first) * layer.step;
        // At step 1 the last read is at 398, as position 399 would need sample 400, past the end.
        // The second check shows that playback did not stop early.
        EXPECT_LT (lastPos, length - 1.0);
        EXPECT_GE (lastPos + layer.step, length - 1.0);
    }
}

TEST (BodyLayer, OneBodyPerKickOnARealTrack)
{
    const auto t = test::makeKickTrack();
    const auto bytes = test::wavBytes (test::testBodySample());
    BodyLayer layer;
    layer.prepare (48000.0, bytes.data(), bytes.size());
    layer.update (60.0f, 6.0f);
    const auto a = added (layer, t);
    // The exact 0 after each onset also demands that the body of the kick before has ended.
    for (const int onset : t.kickOnsets)
    {
        // The body comes in with the detector's 3 ms capture and plays for the sample's length.
        EXPECT_EQ (test::peak (a, onset, onset + test::ms (2.0)), 0.0f);
        EXPECT_GT (test::rms (a, onset + test::ms (3.0), onset + test::ms (100.0)), 0.1f);
    }
    // The snare bleed between the kicks may start a body only at a small fraction of a kick's.
    const float kickBody = test::peak (a, t.kickOnsets[1], t.kickOnsets[1] + test::ms (100.0));
    for (size_t k = 0; k < t.snareOnsets.size(); ++k)
    {
        const int from = t.snareOnsets[k];
        EXPECT_LT (test::peak (a, from, std::min (t.size(), from + test::ms (150.0))), 0.1f * kickBody) << k;
    }
}

TEST (BodyLayer, SilentWithoutThumpSampleOrWhileDisabled)
{
    const auto good = test::wavBytes (test::testBodySample());
    const std::vector<char> garbage (2000, 'x');
    struct Case { const char* what; const std::vector<char>* bytes; float thump; bool disabled; };
    // Each case changes one thing in a setup that sounds in OneBodyPerKickOnARealTrack, so the
    // silence can be put down to it.
    const Case cases[] = {
        { "thump 0", &good, 0.0f, false },
        { "thump below 0", &good, -6.0f, false },
        { "unreadable sample", &garbage, 6.0f, false },
        { "disabled", &good, 6.0f, true },
    };
    const auto t = test::makeKickTrack();
    for (const auto& c : cases)
    {
        BodyLayer layer;
        layer.prepare (48000.0, c.bytes->data(), c.bytes->size());
        layer.update (60.0f, c.thump);
        layer.disabled = c.disabled;
        const auto a = added (layer, t);
        EXPECT_EQ (test::peak (a, 0, t.size()), 0.0f) << c.what;
        EXPECT_EQ (layer.detector.level, 0.0f) << c.what << ": the detector rests too";
    }
}

TEST (BodyLayer, KeepsItsSampleAcrossPreparations)
{
    // The lengths differ so that the size tells which sample is held: the first stays, neither
    // replaced nor cleared by null, while baseStep follows the latest rate.
    const auto first = test::wavBytes (ramp (300));
    const auto second = test::wavBytes (ramp (500));
    BodyLayer layer;
    layer.prepare (48000.0, first.data(), first.size());
    layer.prepare (96000.0, second.data(), second.size());
    layer.prepare (44100.0, nullptr, 0);
    EXPECT_EQ (layer.sample.size(), 300u);
    EXPECT_DOUBLE_EQ (layer.baseStep, 48000.0 / 44100.0);
}
} // namespace ambrelo
