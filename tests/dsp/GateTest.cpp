#include "dsp/Gate.h"
#include "dsp/CpuFeatures.h"
#include "dsp/Sanitize.h"
#include "dsp/VectorMath.h"
#include "support/AllocationCounter.h"
#include "support/Signals.h"
#include "support/StereoRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace ambrelo
{
namespace
{
/** A 20 ms 200 Hz burst at 0.5, then low noise at about -50 dBFS. */
std::vector<float> burstThenBleed (double sr, int& burstEnd)
{
    const int n = (int) (1.2 * sr);
    burstEnd = (int) (0.22 * sr);
    auto x = test::whiteNoise (n, 0.005f, 5);
    const auto tone = test::sine (n, sr, 200.0, 0.5f);
    for (int i = (int) (0.2 * sr); i < burstEnd; ++i)
        x[(size_t) i] += tone[(size_t) i];
    return x;
}
} // namespace

// Threshold 0 closes the gate at full range on anything; range 0 never attenuates.
TEST (Gate, ThresholdZeroAndRangeZero)
{
    struct Case { float thresholdDb, rangeDb, expectedDb; };
    test::HitTrainSettings s;
    const auto h = test::makeHitTrain (s);
    for (const auto& c : { Case { 0.0f, 18.0f, -18.0f }, Case { 0.0f, 40.0f, -40.0f }, Case { 26.0f, 0.0f, 0.0f }, Case { 10.0f, 0.0f, 0.0f } })
    {
        Gate g;
        g.prepare (48000.0);
        g.setParameters (c.thresholdDb, c.rangeDb, 4.0f, 20.0f, 40.0f);
        const auto r = test::runStereo (g, h.left, h.right);
        // From 0.5 s on (after the 20 ms tail has settled), every sample is scaled by the range.
        for (int i = 24000; i < h.size(); i += 97)
            EXPECT_NEAR (r.meterDb[(size_t) i], c.expectedDb, 0.01f) << c.thresholdDb << "/" << c.rangeDb << " at " << i;
        EXPECT_NEAR (test::toDb (test::rms (r.left, 24000, h.size()) / test::rms (h.left, 24000, h.size())), c.expectedDb, 0.01f);
    }
}

// After a hit the gain stays at 0 dB for the hold time, then falls to -range with the tail time.
TEST (Gate, HoldsThenClosesWithItsTail)
{
    for (double sr : { 44100.0, 48000.0, 192000.0 })
    {
        int burstEnd = 0;
        const auto x = burstThenBleed (sr, burstEnd);
        auto closeStart = [&] (float holdMs, test::StereoRun* out = nullptr)
        {
            Gate g;
            g.prepare (sr);
            g.setParameters (26.0f, 18.0f, 4.0f, 100.0f, holdMs);
            auto r = test::runStereo (g, x, x);
            int i = burstEnd;
            while (i < (int) x.size() && r.meterDb[(size_t) i] > -0.01f)
                ++i;
            if (out != nullptr)
                *out = std::move (r);
            return i;
        };
        // Compared between two holds, since without one the gain eases off before the meter
        // shows it (the target itself moves off slowly).
        test::StereoRun r;
        const int withHold = closeStart (40.0f, &r);
        const int shortHold = closeStart (10.0f);
        EXPECT_NEAR (withHold - shortHold, (int) std::lround (0.03 * sr), 1) << sr;
        // Open (0 dB on the meter) through the burst and the hold.
        for (int i = (int) (0.201 * sr); i < withHold; ++i)
            ASSERT_GT (r.meterDb[(size_t) i], -0.01f) << sr << " at " << i;
        // One tail time constant later the gain is 1 - 1/e of the way down; later fully closed.
        EXPECT_NEAR (r.meterDb[(size_t) (withHold + (int) std::lround (0.1 * sr))], -18.0f * (1.0f - std::exp (-1.0f)), 0.3f) << sr;
        EXPECT_NEAR (r.meterDb.back(), -18.0f, 0.05f) << sr;
    }
}

TEST (Gate, StaysOpenBelowMinus70dB)
{
    const auto x = test::whiteNoise (96000, 0.0002f, 9); // about -74 dBFS peaks
    Gate g;
    g.prepare (48000.0);
    g.setParameters (26.0f, 18.0f, 4.0f, 100.0f, 40.0f);
    const auto r = test::runStereo (g, x, x);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ (r.left[i], x[i]) << i;
    EXPECT_EQ (g.grMeterDb.load(), 0.0f);
}

// A kick track with cymbal bleed: between hits the bleed is down by the range; hits pass.
TEST (Gate, ClosesBetweenKicksByItsRange)
{
    for (double sr : { 44100.0, 96000.0, 192000.0 })
    {
        test::HitTrainSettings s;
        s.sampleRate = sr;
        s.seconds = 6.0;
        s.intervalMs = 1500.0;
        s.bleedLevel = 0.01f; // about 40 dB under the kick's peak, well past the 26 dB threshold
        const auto h = test::makeHitTrain (s);
        Gate g;
        g.prepare (sr);
        g.setParameters (26.0f, 18.0f, 4.0f, 50.0f, 20.0f);
        const auto r = test::runStereo (g, h.left, h.right);
        ASSERT_TRUE (test::allFinite (r.left) && test::allFinite (r.right));
        // The expander follows the kick's decay down (three times as steep at ratio 4), so the
        // bleed is fully down from about 0.8 s after each kick.
        for (size_t k = 1; k + 1 < h.onsets.size(); ++k)
        {
            const int o = h.onsets[k];
            const auto ms = [&] (double t) { return o + (int) (t * 0.001 * sr); };
            const float between = test::toDb (test::rms (r.right, ms (1000), ms (1480)) / test::rms (h.right, ms (1000), ms (1480)));
            EXPECT_NEAR (between, -18.0f, 0.5f) << sr << " hit " << k;

            const float hit = test::toDb (test::rms (r.left, ms (2), ms (100)) / test::rms (h.left, ms (2), ms (100)));
            EXPECT_GT (hit, -0.3f) << sr << " hit " << k;
        }
    }
}

TEST (Gate, NonFiniteInputLeavesAsSilenceAndTheGateRecovers)
{
    test::HitTrainSettings s;
    auto h = test::makeHitTrain (s);
    auto bad = h.left;
    bad[30000] = std::nanf ("");
    bad[30001] = INFINITY;
    bad[30002] = -INFINITY;
    Gate clean, g;
    for (auto* x : { &clean, &g })
    {
        x->prepare (48000.0);
        x->setParameters (26.0f, 18.0f, 4.0f, 50.0f, 20.0f);
    }
    const auto a = test::runStereo (clean, h.left, h.right);
    const auto b = test::runStereo (g, bad, h.right);
    EXPECT_TRUE (test::allFinite (b.left));
    EXPECT_EQ (b.left[30000], 0.0f);
    // The other channel carried the level, so the gain is the same throughout.
    for (int i = 30003; i < h.size(); i += 101)
        EXPECT_FLOAT_EQ (b.left[(size_t) i], a.left[(size_t) i]);
}

// Keyed from outside: the key alone moves the envelopes. Keyed by the signal's own peak it is the
// plain gate, sample for sample; keyed by a copy 5 ms ahead it is open when the hit arrives, where
// the self-keyed gate still swallows the hit's first milliseconds; a non-finite key is silence.
TEST (Gate, AnOutsideKeyDrivesTheGate)
{
    test::HitTrainSettings s;
    s.drum = test::Drum::tom;
    s.seconds = 3.5;
    s.intervalMs = 1500.0; // the ring has fallen below the threshold before the next hit
    s.bleedLevel = 0.003f;
    const auto h = test::makeHitTrain (s);
    const int lead = 240; // 5 ms at 48 kHz
    auto makeGate = []
    {
        auto g = std::make_unique<Gate>();
        g->prepare (48000.0);
        g->setParameters (15.0f, 30.0f, 8.0f, 150.0f, 20.0f);
        return g;
    };

    auto selfKeyed = makeGate();
    auto ownPeak = makeGate();
    auto ahead = makeGate();
    auto nanKey = makeGate();
    auto a = h.left, b = h.left, c = h.left, d = h.left;
    float* pa[1] = { a.data() };
    float* pb[1] = { b.data() };
    float* pc[1] = { c.data() };
    float* pd[1] = { d.data() };
    for (int i = 0; i < h.size(); ++i)
    {
        const float own = std::abs (h.left[(size_t) i]);
        const float next = i + lead < h.size() ? std::abs (h.left[(size_t) (i + lead)]) : 0.0f;
        selfKeyed->processSample (pa, 1, i);
        ownPeak->processSample (pb, 1, i, own);
        ahead->processSample (pc, 1, i, next);
        nanKey->processSample (pd, 1, i, std::numeric_limits<float>::quiet_NaN());
    }
    for (int i = 0; i < h.size(); ++i)
        ASSERT_EQ (a[(size_t) i], b[(size_t) i]) << i;

    // The second hit, after the gate has closed on the first one's tail: its first half millisecond.
    const int onset = h.onsets[1];
    const float drum = test::rms (h.left, onset, onset + 24);
    EXPECT_LT (test::rms (a, onset, onset + 24), 0.5f * drum);
    EXPECT_NEAR (test::rms (c, onset, onset + 24), drum, 0.05f * drum);
    // A NaN key reads as silence, below -70 dB: the gate stays open and passes the signal.
    for (int i = 0; i < h.size(); i += 97)
        EXPECT_EQ (d[(size_t) i], h.left[(size_t) i]);

    // Followed while off, the envelopes start in step with a gate that ran all along.
    auto follower = makeGate();
    for (int i = 0; i < onset; ++i)
        follower->followKey (i + lead < h.size() ? std::abs (h.left[(size_t) (i + lead)]) : 0.0f);
    auto running = makeGate();
    auto e = h.left;
    float* pe[1] = { e.data() };
    for (int i = 0; i < onset; ++i)
        running->processSample (pe, 1, i, std::abs (h.left[(size_t) (i + lead)]));
    EXPECT_EQ (follower->fast.value, running->fast.value);
    EXPECT_EQ (follower->slow.value, running->slow.value);
}

TEST (Gate, ProcessAndUpdateAllocateNothing)
{
    const auto x = test::whiteNoise (4096, 0.5f, 3);
    auto l = x, r = x;
    float* ch[2] = { l.data(), r.data() };
    Gate g;
    g.prepare (48000.0);
    test::AllocationCounter counter;
    for (int block = 0; block < 8; ++block)
    {
        g.setParameters (20.0f + (float) block, 18.0f, 4.0f, 140.0f, 40.0f);
        for (int i = block * 512; i < (block + 1) * 512; ++i)
            g.processSample (ch, 2, i);
    }
    g.followSample (ch, 2, 0);
    g.processSample (ch, 2, 0, 0.5f);
    g.followKey (0.5f);
    EXPECT_EQ (counter.total(), 0);
}
} // namespace ambrelo

namespace ambrelo
{
namespace
{
/** The gate computed the plain way, in dB on every sample: the reference for the shortcuts that
    decide from the envelopes' ratio where the result is known. */
struct DbGate
{
    EnvFollower fast, slow;
    float thresholdDb, rangeDb, ratio, attackCoef, releaseCoef, gainDb = 0.0f;
    int holdSamples, holdCounter = 0;

    static float levelDb (float v) { return v > 0.0f ? std::max (-100.0f, 20.0f * vmath::log10 (v)) : -100.0f; }

    void process (float& l, float& r)
    {
        const float peak = std::max (std::abs (l), std::abs (r));
        const float fastDb = levelDb (fast.process (peak)), slowDb = levelDb (slow.process (peak));
        float g = -rangeDb;
        if (thresholdDb > 0.0f)
        {
            const float top = std::max (fastDb, slowDb), d = fastDb - (top - thresholdDb);
            g = (d >= 0.0f || top < -70.0f) ? 0.0f : std::max ((ratio - 1.0f) * d, -rangeDb);
        }
        if (g >= -0.01f)
            holdCounter = holdSamples;
        else if (holdCounter > 0)
        {
            --holdCounter;
            g = 0.0f;
        }
        gainDb = g + (gainDb - g) * (g > gainDb ? attackCoef : releaseCoef);
        const float gain = gainDb > -100.0f ? vmath::exp10 (gainDb * 0.05f) : 0.0f; // pow (10, gainDb / 20)
        l = sanitize (l) * gain;
        r = sanitize (r) * gain;
    }
};
} // namespace

// Hits under bleed, their decays into silence and noise at several levels, over thresholds,
// ranges and ratios: output and meter equal the dB arithmetic bit for bit.
TEST (Gate, MatchesThePlainDbArithmeticBitForBit)
{
    struct Case { float thresholdDb, rangeDb, ratio; };
    auto x = test::makeHitTrain ({ .seconds = 1.5, .intervalMs = 300.0, .bleedLevel = 0.01f });
    auto noise = test::whiteNoise (x.size(), 1.0f, 9);
    for (int i = 0; i < x.size(); ++i)
    {
        const float level = std::pow (10.0f, -4.0f * (float) i / (float) x.size()); // 0 to -80 dB
        x.right[(size_t) i] = i > x.size() * 3 / 4 ? 0.0f : x.right[(size_t) i] + 0.05f * level * noise[(size_t) i];
    }
    for (const auto& c : { Case { 26.0f, 18.0f, 4.0f }, Case { 6.0f, 40.0f, 1.5f }, Case { 40.0f, 80.0f, 10.0f },
                           Case { 12.0f, 10.0f, 1.05f }, Case { 0.005f, 18.0f, 4.0f } })
        for (float tailMs : { 5.0f, 140.0f })
        {
            SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << " range " << c.rangeDb << " ratio " << c.ratio);
            Gate g;
            g.prepare (48000.0);
            g.setParameters (c.thresholdDb, c.rangeDb, c.ratio, tailMs, 10.0f);
            DbGate ref { g.fast, g.slow, c.thresholdDb, c.rangeDb, c.ratio, g.attackCoef, g.releaseCoef, 0.0f, g.holdSamples };
            const auto out = test::runStereo (g, x.left, x.right);
            for (int i = 0; i < x.size(); ++i)
            {
                float l = x.left[(size_t) i], r = x.right[(size_t) i];
                ref.process (l, r);
                ASSERT_EQ (out.left[(size_t) i], l) << i;
                ASSERT_EQ (out.right[(size_t) i], r) << i;
                ASSERT_EQ (out.meterDb[(size_t) i], ref.gainDb) << i;
            }
        }
}
} // namespace ambrelo

namespace ambrelo
{
// The block call is processSample over the block: the same samples, gains, hold and envelopes, in
// stereo and mono, through a NaN and an infinity, over blocks of uneven sizes, for settings on each
// of its paths (the envelope ratios, threshold 0, a ratio too small for the ratios) and settings
// that move between blocks; its meter shows the last sample's gain.
TEST (Gate, ProcessOverABlockEqualsProcessSampleOnEach)
{
    auto h = test::makeHitTrain ({ .seconds = 1.5, .intervalMs = 300.0, .bleedLevel = 0.01f });
    h.left[20000] = std::nanf ("");
    h.right[20001] = INFINITY;
    const int sizes[] = { 1, 7, 512, 3, 4096, 100 };
    struct Settings { float thresholdDb, rangeDb, ratio; };
    const std::vector<Settings> cases[] = {
        { { 14.0f, 18.0f, 4.0f } },
        { { 0.0f, 18.0f, 4.0f } },
        { { 12.0f, 10.0f, 1.05f } },
        { { 14.0f, 18.0f, 4.0f }, { 26.0f, 40.0f, 10.0f }, { 0.0f, 6.0f, 2.0f }, { 6.0f, 40.0f, 1.5f }, { 12.0f, 10.0f, 1.05f } },
    };
    for (const auto& settings : cases)
        for (int channels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, threshold " << settings[0].thresholdDb << " first");
            Gate perSample, perBlock;
            for (auto* g : { &perSample, &perBlock })
                g->prepare (48000.0);
            auto a = h, b = h;
            float* pa[2] = { a.left.data(), a.right.data() };
            int pos = 0;
            for (int k = 0; pos < h.size(); ++k)
            {
                const auto& p = settings[(size_t) k % settings.size()];
                for (auto* g : { &perSample, &perBlock })
                    g->setParameters (p.thresholdDb, p.rangeDb, p.ratio, 140.0f, 40.0f);
                const int n = std::min (sizes[k % 6], h.size() - pos);
                for (int i = pos; i < pos + n; ++i)
                    perSample.processSample (pa, channels, i);
                float* pb[2] = { b.left.data() + pos, b.right.data() + pos };
                perBlock.process (pb, channels, n);
                ASSERT_EQ (perBlock.grMeterDb.load(), perSample.grMeterDb.load()) << pos;
                ASSERT_EQ (perBlock.gainDb, perSample.gainDb) << pos;
                ASSERT_EQ (perBlock.holdCounter, perSample.holdCounter) << pos;
                ASSERT_EQ (perBlock.fast.value, perSample.fast.value) << pos;
                ASSERT_EQ (perBlock.slow.value, perSample.slow.value) << pos;
                pos += n;
            }
            EXPECT_EQ (b.left, a.left);
            EXPECT_EQ (b.right, a.right);
        }
}

// The keyed run is the keyed processSample over the run: keys that are negative, NaN or infinite
// among them, in runs of uneven lengths, stereo and mono, on each path of the targets.
TEST (Gate, KeyedRunEqualsKeyedSampleOnEach)
{
    auto h = test::makeHitTrain ({ .seconds = 1.5, .intervalMs = 300.0, .bleedLevel = 0.01f });
    h.left[9000] = std::nanf ("");
    std::vector<float> keys (h.left.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 0.8f * h.right[i] - 0.1f * h.left[i]; // another copy of the signal, of both signs
    keys[4000] = std::nanf ("");
    keys[4001] = -INFINITY;
    keys[30000] = INFINITY;
    const int sizes[] = { 1, 7, 128, 3, 64, 65, 2000 };
    struct Settings { float thresholdDb, rangeDb, ratio; };
    for (const auto& p : { Settings { 26.0f, 18.0f, 8.0f }, Settings { 0.0f, 18.0f, 4.0f }, Settings { 12.0f, 10.0f, 1.05f },
                           Settings { 40.0f, 120.0f, 10.0f } })
        for (int channels : { 2, 1 })
        {
            SCOPED_TRACE (testing::Message() << channels << " channels, threshold " << p.thresholdDb << " ratio " << p.ratio);
            Gate perSample, perRun;
            for (auto* g : { &perSample, &perRun })
            {
                g->prepare (48000.0);
                g->setParameters (p.thresholdDb, p.rangeDb, p.ratio, 140.0f, 10.0f);
            }
            auto a = h, b = h;
            float* pa[2] = { a.left.data(), a.right.data() };
            int pos = 0;
            for (int k = 0; pos < h.size(); ++k)
            {
                const int n = std::min (sizes[k % 7], h.size() - pos);
                for (int i = pos; i < pos + n; ++i)
                    perSample.processSample (pa, channels, i, keys[(size_t) i]);
                float* pb[2] = { b.left.data() + pos, b.right.data() + pos };
                perRun.processKeyed (pb, channels, keys.data() + pos, n);
                ASSERT_EQ (perRun.grMeterDb.load(), perSample.grMeterDb.load()) << pos;
                ASSERT_EQ (perRun.gainDb, perSample.gainDb) << pos;
                ASSERT_EQ (perRun.holdCounter, perSample.holdCounter) << pos;
                ASSERT_EQ (perRun.fast.value, perSample.fast.value) << pos;
                ASSERT_EQ (perRun.slow.value, perSample.slow.value) << pos;
                pos += n;
            }
            EXPECT_EQ (b.left, a.left);
            EXPECT_EQ (b.right, a.right);
        }
}

// The run forms' SSE2, AVX and AVX-512 encodings against the per-sample forms, bit for bit, own peak and
// keyed: hits with bad samples and a silence long enough for the fast envelope to reach its
// floor, in runs of uneven lengths, stereo and mono, on the ratio, exact and closed paths.
TEST (Gate, RunEncodingsAreTheSampleFormsBitForBit)
{
    auto h = test::makeHitTrain ({ .seconds = 2.0, .intervalMs = 300.0, .bleedLevel = 0.01f });
    for (int i = 40000; i < 84000; ++i)
        h.left[(size_t) i] = h.right[(size_t) i] = 0.0f;
    h.left[9000] = std::nanf ("");
    h.right[12000] = -INFINITY;
    std::vector<float> keys (h.left.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = 0.7f * h.left[i] - 0.2f * h.right[i];
    keys[5000] = std::nanf ("");
    keys[5001] = INFINITY;
    const auto bits = [] (const std::vector<float>& v)
    {
        std::vector<std::uint32_t> b (v.size());
        std::transform (v.begin(), v.end(), b.begin(), [] (float x) { return std::bit_cast<std::uint32_t> (x); });
        return b;
    };
    const int sizes[] = { 1, 5, 128, 64, 63, 200, 2 };
    struct Settings { float thresholdDb, rangeDb, ratio; };
    for (const auto& p : { Settings { 26.0f, 18.0f, 8.0f }, Settings { 0.0f, 18.0f, 4.0f }, Settings { 12.0f, 10.0f, 1.05f } })
        for (int channels : { 2, 1 })
            for (bool keyed : { true, false })
                for (auto width : { cpu::Width::sse2, cpu::Width::avx, cpu::Width::avx512 })
                {
                    SCOPED_TRACE (testing::Message() << channels << " channels, threshold " << p.thresholdDb << (keyed ? " keyed" : " own")
                                                     << " width " << (int) width);
                    cpu::limitVectors (width);
                    Gate perSample, perRun;
                    for (auto* g : { &perSample, &perRun })
                    {
                        g->prepare (48000.0);
                        g->setParameters (p.thresholdDb, p.rangeDb, p.ratio, 140.0f, 10.0f);
                    }
                    auto a = h, b = h;
                    float* pa[2] = { a.left.data(), a.right.data() };
                    int pos = 0;
                    for (int k = 0; pos < h.size(); ++k)
                    {
                        const int n = std::min (sizes[k % 7], h.size() - pos);
                        for (int i = pos; i < pos + n; ++i)
                            keyed ? perSample.processSample (pa, channels, i, keys[(size_t) i]) : perSample.processSample (pa, channels, i);
                        float* pb[2] = { b.left.data() + pos, b.right.data() + pos };
                        keyed ? perRun.processKeyed (pb, channels, keys.data() + pos, n) : perRun.process (pb, channels, n);
                        ASSERT_EQ (perRun.grMeterDb.load(), perSample.grMeterDb.load()) << pos;
                        ASSERT_EQ (perRun.gainDb, perSample.gainDb) << pos;
                        ASSERT_EQ (perRun.holdCounter, perSample.holdCounter) << pos;
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (perRun.fast.value), std::bit_cast<std::uint32_t> (perSample.fast.value)) << pos;
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (perRun.slow.value), std::bit_cast<std::uint32_t> (perSample.slow.value)) << pos;
                        pos += n;
                    }
                    EXPECT_EQ (bits (b.left), bits (a.left));
                    EXPECT_EQ (bits (b.right), bits (a.right));
                }
    cpu::allowWideVectors (true);
}
} // namespace ambrelo

namespace ambrelo
{
// Switched off, the gate's envelopes follow a block as they follow it sample by sample (a NaN
// and an infinity among the samples included).
TEST (Gate, FollowOverABlockEqualsFollowSampleOnEach)
{
    auto h = test::makeHitTrain ({ .seconds = 1.0, .intervalMs = 300.0, .bleedLevel = 0.01f });
    h.left[20000] = std::nanf ("");
    h.right[20001] = INFINITY;
    for (int channels : { 2, 1 })
    {
        Gate perSample, perBlock;
        for (auto* g : { &perSample, &perBlock })
            g->prepare (48000.0);
        const float* pa[2] = { h.left.data(), h.right.data() };
        const int sizes[] = { 1, 7, 512, 3, 4096, 100 };
        for (int k = 0, pos = 0; pos < h.size(); ++k)
        {
            const int n = std::min (sizes[k % 6], h.size() - pos);
            for (int i = pos; i < pos + n; ++i)
                perSample.followSample (pa, channels, i);
            const float* pb[2] = { h.left.data() + pos, h.right.data() + pos };
            perBlock.follow (pb, channels, n);
            ASSERT_EQ (perBlock.fast.value, perSample.fast.value) << pos;
            ASSERT_EQ (perBlock.slow.value, perSample.slow.value) << pos;
            pos += n;
        }
        EXPECT_GT (perBlock.slow.value, 0.0f);
    }
}
} // namespace ambrelo

namespace ambrelo
{
// The following inside an owner's loop, each sample overwritten once followed (as the Kick's
// bleed reducer does next to it), leaves the envelopes as follow over the untouched block does.
TEST (Gate, FollowingInAnOwnersLoopEqualsFollow)
{
    auto h = test::makeHitTrain ({ .seconds = 1.0, .intervalMs = 300.0, .bleedLevel = 0.01f });
    h.left[20000] = std::nanf ("");
    h.right[20001] = INFINITY;
    for (int channels : { 2, 1 })
    {
        Gate whole, inLoop;
        for (auto* g : { &whole, &inLoop })
            g->prepare (48000.0);
        auto l = h.left, r = h.right;
        const int sizes[] = { 1, 511, 4096, 3 };
        for (int k = 0, pos = 0; pos < h.size(); ++k)
        {
            const int n = std::min (sizes[k % 4], h.size() - pos);
            const float* pa[2] = { h.left.data() + pos, h.right.data() + pos };
            whole.follow (pa, channels, n);
            float* pb[2] = { l.data() + pos, r.data() + pos };
            Gate::Following following (inLoop);
            for (int i = 0; i < n; ++i)
            {
                following.sample (pb, channels, i);
                pb[0][i] = pb[1][i] = 0.25f;
            }
            following.store();
            ASSERT_EQ (inLoop.fast.value, whole.fast.value) << channels << " " << pos;
            ASSERT_EQ (inLoop.slow.value, whole.slow.value) << channels << " " << pos;
            pos += n;
        }
        EXPECT_GT (inLoop.slow.value, 0.0f);
    }
}
} // namespace ambrelo
