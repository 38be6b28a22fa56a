#include "blocks/ChannelSection.h"
#include "dsp/CpuFeatures.h"
#include "dsp/Sanitize.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace ambrelo
{
namespace
{
using namespace ambrelo::test;

double responseDb (const IirPair& p, double hz, double sr)
{
    return 20.0 * std::log10 (p.getMagnitudeForFrequency (hz, sr));
}

/** The two runs hold the same floats bit for bit (signed zeros told apart). */
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

struct SectionRun
{
    std::vector<float> left, right;
};

SectionRun runSection (ChannelSection& s, const HitTrain& h)
{
    SectionRun r { h.left, h.right };
    float* ch[2] = { r.left.data(), r.right.data() };
    for (int i = 0; i < h.size(); ++i)
        s.process (ch, 2, i);
    return r;
}
} // namespace

// The amount scales every gain: at 50 % each voicing row is half its dB value, the low
// compressor 2.5 dB and the saturation mix 0.275; at 100 % the full values.
TEST (ChannelSection, AmountScalesEveryGain)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
        for (float kanava : { 50.0f, 100.0f })
        {
            SCOPED_TRACE (std::to_string (sr) + " / " + std::to_string (kanava));
            ChannelSection s;
            s.prepare (sr);
            s.update (kanava);
            const float a = kanava / 100.0f;
            EXPECT_TRUE (s.active());
            EXPECT_NEAR (responseDb (s.voicingA[1], 195.7, sr), -19.87 * a, 0.01);
            EXPECT_NEAR (responseDb (s.voicingA[2], 97.2, sr), 3.74 * a, 0.01);
            EXPECT_NEAR (responseDb (s.voicingB[1], 5543.8, sr), 2.56 * a, 0.01);
            EXPECT_NEAR (responseDb (s.voicingB[2], 88.8, sr), 9.25 * a, 0.01);
            // Shelves: half their gain at the corner, the full gain far away.
            EXPECT_NEAR (responseDb (s.voicingA[0], 151.2, sr), 4.57 * a * 0.5, 0.02);
            EXPECT_NEAR (responseDb (s.voicingA[3], 18000.0, sr), 1.6 * a, 0.05);
            EXPECT_NEAR (s.channelLow.lowComp.amountDb, 5.0f * a, 1e-6f);
            EXPECT_NEAR (s.channelLow.satMix, 0.55f * a, 1e-6f);
            EXPECT_NEAR (s.channelLow.amount, a, 1e-6f);
        }

    ChannelSection off;
    off.prepare (48000.0);
    off.update (0.0f);
    EXPECT_FALSE (off.active());
    // With the amount at 0 the low-end block leaves the signal as it is.
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    auto l = h.left, r = h.right;
    float* ch[2] = { l.data(), r.data() };
    for (int i = 0; i < h.size(); ++i)
        off.channelLow.process (ch, 2, i);
    EXPECT_EQ (l, h.left);
}

// On tom hits at full amount the deep 195.7 Hz cut and the 88.8 Hz lift change the tone, and the
// two level matches bring the level back: after they settle the output is within 2 dB of the
// input, and each match stays within its 0.1 .. 4 range all along.
TEST (ChannelSection, LevelMatchesHoldTheTomsLevel)
{
    for (double sr : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        const auto h = makeHitTrain ({ .drum = Drum::tom, .sampleRate = sr, .seconds = 4.0 });
        ChannelSection s;
        s.prepare (sr);
        s.update (100.0f);
        SectionRun r { h.left, h.right };
        float* ch[2] = { r.left.data(), r.right.data() };
        for (int i = 0; i < h.size(); ++i)
        {
            s.process (ch, 2, i);
            ASSERT_GE (s.channelMatchA.gain, 0.1f);
            ASSERT_LE (s.channelMatchA.gain, 4.0f);
            ASSERT_GE (s.channelMatchB.gain, 0.1f);
            ASSERT_LE (s.channelMatchB.gain, 4.0f);
        }
        EXPECT_TRUE (allFinite (r.left) && allFinite (r.right));
        const int from = h.size() / 2;
        EXPECT_NEAR (toDb (rms (r.left, from, h.size()) / rms (h.left, from, h.size())), 0.0f, 2.0f);
        // The tone did change: the 110 Hz fundamental sits above its share of the input.
        EXPECT_GT (std::abs (toDb (toneLevel (r.left, sr, 200.0, from) / toneLevel (h.left, sr, 200.0, from))), 1.0f);
    }
}

// The sustain stage softens the ring: over the tail of each hit the section lowers the level
// relative to the attack.
TEST (ChannelSection, TheConsoleStagesShortenTheRing)
{
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 4.0, .intervalMs = 1000.0 });
    ChannelSection s;
    s.prepare (48000.0);
    s.update (100.0f);
    const auto r = runSection (s, h);
    const int onset = h.onsets[2];
    const float inRatio = rms (h.left, onset + 9600, onset + 19200) / rms (h.left, onset, onset + 960);
    const float outRatio = rms (r.left, onset + 9600, onset + 19200) / rms (r.left, onset, onset + 960);
    EXPECT_LT (outRatio, inRatio);
}

TEST (ChannelSection, UpdateAndProcessAllocateNothing)
{
    const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.5 });
    ChannelSection s;
    s.prepare (48000.0);
    auto l = h.left, r = h.right;
    float* ch[2] = { l.data(), r.data() };
    AllocationCounter counter;
    for (int i = 0; i < h.size(); ++i)
    {
        if (i % 512 == 0)
            s.update ((float) (i / 512 % 3) * 50.0f);
        if (s.active())
            s.process (ch, 2, i);
    }
    EXPECT_EQ (counter.total(), 0);
}
// The block form is the per-sample form reordered: on stereo and mono tom hits, in runs of
// every length up to past a scratch piece, with a NaN and an infinity thrown in, the output is
// bit for bit the per-sample output.
TEST (ChannelSection, ProcessBlockIsProcessSampleBySample)
{
    struct Case
    {
        int channels;
        float amount;
        double sampleRate;
    };
    for (const auto& k : { Case { 2, 50.0f, 48000.0 }, Case { 2, 100.0f, 96000.0 }, Case { 1, 100.0f, 44100.0 } })
    {
        SCOPED_TRACE (k.channels);
        auto h = makeHitTrain ({ .drum = Drum::tom, .sampleRate = k.sampleRate, .seconds = 0.6 });
        h.left[3000] = std::numeric_limits<float>::quiet_NaN();
        h.right[7000] = std::numeric_limits<float>::infinity();
        ChannelSection bySample, byBlock;
        for (auto* s : { &bySample, &byBlock })
        {
            s->prepare (k.sampleRate);
            s->update (k.amount);
        }
        auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
        float* one[2] = { l1.data(), k.channels == 2 ? r1.data() : l1.data() };
        for (int i = 0; i < h.size(); ++i)
            bySample.process (one, k.channels, i);
        for (int start = 0, len = 1; start < h.size(); start += len, len = len * 7 % 701 + 1)
        {
            const int n = std::min (len, h.size() - start);
            float* two[2] = { l2.data() + start, (k.channels == 2 ? r2.data() : l2.data()) + start };
            byBlock.processBlock (two, k.channels, n);
        }
        EXPECT_EQ (l1, l2);
        EXPECT_TRUE (allFinite (l2));
        if (k.channels == 2)
        {
            EXPECT_EQ (r1, r2);
            EXPECT_TRUE (allFinite (r2));
        }
    }
}

// The lane form of sanitize gives what sanitize gives, bit for bit (a -0 or a denormal becomes +0,
// NaN and infinities 0, every normal number itself), at every position of a run and run length.
TEST (ChannelSection, SanitizeRunIsSanitizeSampleBySample)
{
    using limits = std::numeric_limits<float>;
    const std::vector<float> values { 0.25f, -0.0f, 0.0f, limits::denorm_min(), -limits::denorm_min(), 0.5f * limits::min(),
                                      limits::min(), -limits::min(), limits::max(), -limits::max(), limits::infinity(),
                                      -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(), -3.0f, 1.0e-30f };
    for (int n = 1; n <= (int) values.size(); ++n)
        for (int shift = 0; shift < (int) values.size(); ++shift)
        {
            std::vector<float> x ((size_t) n);
            for (int i = 0; i < n; ++i)
                x[(size_t) i] = values[(size_t) ((i + shift) % (int) values.size())];
            auto y = x;
            ChannelChain::sanitizeRun (y.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float expected = sanitize (x[(size_t) i]);
                ASSERT_EQ (std::signbit (y[(size_t) i]), std::signbit (expected)) << "length " << n << ", value " << x[(size_t) i];
                ASSERT_EQ (y[(size_t) i], expected) << "length " << n << ", value " << x[(size_t) i];
            }
        }
}

// The lane forms of the peak and of the sanitized scaling give their sample forms bit for bit
// (TransientShaper::peakOf; sanitize (x * g)), NaN, infinities, denormals and signed zeros
// included, mono and stereo, at every position of a run and run length.
TEST (ChannelSection, PeakAndScaleRunsAreTheirSampleFormsBitForBit)
{
    using limits = std::numeric_limits<float>;
    const std::vector<float> values { 0.25f, -0.0f, 0.0f, limits::denorm_min(), -limits::denorm_min(), 0.5f * limits::min(),
                                      limits::min(), -limits::min(), limits::max(), -limits::max(), limits::infinity(),
                                      -limits::infinity(), limits::quiet_NaN(), -limits::quiet_NaN(), -3.0f, 1.0e-30f, 2.0f };
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    const int count = (int) values.size();
    for (int channels : { 1, 2 })
        for (int n = 1; n <= count; ++n)
            for (int shift = 0; shift < count; ++shift)
            {
                std::vector<float> left ((size_t) n), right ((size_t) n), gains ((size_t) n), peaks ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    left[(size_t) i] = values[(size_t) ((i + shift) % count)];
                    right[(size_t) i] = values[(size_t) ((3 * i + shift + 5) % count)];
                    gains[(size_t) i] = values[(size_t) ((5 * i + shift + 2) % count)];
                }
                const float* x[2] = { left.data(), channels == 2 ? right.data() : left.data() };
                ChannelChain::peakRun (x, channels, peaks.data(), n);
                auto scaled = left;
                ChannelChain::scaleSanitizedRun (scaled.data(), gains.data(), n);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_EQ (bits (peaks[(size_t) i]), bits (TransientShaper::peakOf (x, channels, i)))
                        << channels << " channels, length " << n << ", shift " << shift << ", at " << i;
                    ASSERT_EQ (bits (scaled[(size_t) i]), bits (sanitize (left[(size_t) i] * gains[(size_t) i])))
                        << "length " << n << ", shift " << shift << ", at " << i;
                }
            }
}
// The skewed loops (the low-end block's last filters with the first voicing after them, the
// second voicing with its DC blocker) give the sample-by-sample output and states bit for bit
// where a filter overflows: states pushed to the edge of the float range before chosen runs,
// stereo and mono, in runs from one sample (where the pipe only fills and drains) to past a
// piece, so that a reset lands at the start, the middle and the end of a run; in the SSE2 and
// the AVX forms.
TEST (ChannelSection, SkewedLoopsResetAnOverflowingFilterAsSampleBySample)
{
    struct Case
    {
        int channels;
        float amount;
        int firstLength; // the run lengths cycle from this one
    };
    const auto poison = [] (ChannelSection& s, int which)
    {
        // Each choice drives another filter (and another lane) towards infinity.
        IirPair* targets[] = { &s.channelLow.satHighPass, &s.channelLow.satLowPass, &s.voicingA[0], &s.voicingA[3],
                               &s.voicingB[1], &s.voicingB[2], &s.channelLow.lowSplit, &s.voicingA[1],
                               &s.channelLow.satBand };
        constexpr int count = (int) std::size (targets);
        auto& f = targets[which % count]->filters[(std::size_t) (which / count % 2)];
        f.s1 = 3.0e38f;
        f.s2 = -3.0e38f;
    };
    for (const auto& k : { Case { 2, 50.0f, 1 }, Case { 2, 100.0f, 5 }, Case { 1, 100.0f, 3 }, Case { 2, 100.0f, 129 } })
        for (bool wide : { false, true })
        {
            SCOPED_TRACE (std::to_string (k.channels) + " channels, from length " + std::to_string (k.firstLength)
                          + (wide ? ", AVX where there is" : ", SSE2"));
            cpu::allowWideVectors (wide);
            const auto h = makeHitTrain ({ .drum = Drum::tom, .seconds = 0.3 });
            ChannelSection bySample, byBlock;
            for (auto* s : { &bySample, &byBlock })
            {
                s->prepare (48000.0);
                s->update (k.amount);
            }
            auto l1 = h.left, r1 = h.right, l2 = h.left, r2 = h.right;
            float* one[2] = { l1.data(), k.channels == 2 ? r1.data() : l1.data() };
            int run = 0;
            for (int start = 0, len = k.firstLength; start < h.size(); start += len, len = len * 5 % 263 + 1, ++run)
            {
                const int n = std::min (len, h.size() - start);
                if (run % 3 == 1)
                {
                    poison (bySample, run / 3);
                    poison (byBlock, run / 3);
                }
                for (int i = start; i < start + n; ++i)
                    bySample.process (one, k.channels, i);
                float* two[2] = { l2.data() + start, (k.channels == 2 ? r2.data() : l2.data()) + start };
                byBlock.processBlock (two, k.channels, n);
            }
            cpu::allowWideVectors (true);
            EXPECT_TRUE (sameBits (l1, l2));
            EXPECT_TRUE (allFinite (l2));
            if (k.channels == 2)
            {
                EXPECT_TRUE (sameBits (r1, r2));
            }
            const auto sameStates = [&] (const IirPair& a, const IirPair& b)
            {
                for (int c = 0; c < k.channels; ++c)
                {
                    EXPECT_EQ (a.filters[(std::size_t) c].s1, b.filters[(std::size_t) c].s1);
                    EXPECT_EQ (a.filters[(std::size_t) c].s2, b.filters[(std::size_t) c].s2);
                }
            };
            for (std::size_t j = 0; j < 4; ++j)
            {
                sameStates (bySample.voicingA[j], byBlock.voicingA[j]);
                sameStates (bySample.voicingB[j], byBlock.voicingB[j]);
            }
            for (auto p : { &ChannelChain::lowSplit, &ChannelChain::satBand, &ChannelChain::satHighPass, &ChannelChain::satLowPass })
                sameStates (bySample.channelLow.*p, byBlock.channelLow.*p);
            EXPECT_EQ (bySample.voicingDcIn, byBlock.voicingDcIn);
            EXPECT_EQ (bySample.voicingDcOut, byBlock.voicingDcOut);
            EXPECT_EQ (bySample.channelLow.dcIn, byBlock.channelLow.dcIn);
            EXPECT_EQ (bySample.channelLow.dcOut, byBlock.channelLow.dcOut);
        }
}

// The low-end block alone, in blocks, is its per-sample form, and with the pairs that follow it
// in the same loop it is the per-sample form followed by those pairs: output and states bit for
// bit, on loud noise whose bursts overflow the filters, stereo and mono, every run length from 1,
// in the SSE2 and the AVX forms.
TEST (ChannelSection, LowEndBlockFormsAreTheSampleFormBitForBit)
{
    for (int channels : { 2, 1 })
        for (bool follow : { false, true })
            for (bool wide : { false, true })
            {
                SCOPED_TRACE (std::to_string (channels) + " channels, " + (follow ? "with" : "without") + " the pairs after"
                              + (wide ? ", AVX where there is" : ", SSE2"));
                cpu::allowWideVectors (wide);
                auto left = whiteNoise (6000, 0.5f, 7), right = whiteNoise (6000, 0.5f, 8);
                for (int i = 1500; i < 1700; ++i)
                {
                    left[(std::size_t) i] = std::copysign (3.0e38f, left[(std::size_t) i]);
                    right[(std::size_t) i + 2000] = std::copysign (3.0e38f, right[(std::size_t) i + 2000]);
                }
                ChannelSection a, b; // only their low-end blocks and first voicings are used
                for (auto* s : { &a, &b })
                {
                    s->prepare (48000.0);
                    s->update (100.0f);
                }
                auto l1 = left, r1 = right, l2 = left, r2 = right;
                float* one[2] = { l1.data(), channels == 2 ? r1.data() : l1.data() };
                for (int i = 0; i < (int) left.size(); ++i)
                {
                    a.channelLow.process (one, channels, i);
                    if (follow)
                        for (int c = 0; c < channels; ++c)
                            for (auto& p : a.voicingA)
                                one[c][i] = p.processSample (c, one[c][i]);
                }
                IirPair* then[] = { &b.voicingA[0], &b.voicingA[1], &b.voicingA[2], &b.voicingA[3] };
                for (int start = 0, len = 1; start < (int) left.size(); start += len, len = len % 140 + 1)
                {
                    const int n = std::min (len, (int) left.size() - start);
                    float* two[2] = { l2.data() + start, (channels == 2 ? r2.data() : l2.data()) + start };
                    if (follow)
                        b.channelLow.processBlock (two, channels, n, then);
                    else
                        b.channelLow.processBlock (two, channels, n);
                }
                cpu::allowWideVectors (true);
                EXPECT_TRUE (sameBits (l1, l2));
                if (channels == 2)
                {
                    EXPECT_TRUE (sameBits (r1, r2));
                }
                for (std::size_t j = 0; j < 4; ++j)
                    for (int c = 0; c < channels; ++c)
                    {
                        EXPECT_EQ (a.voicingA[j].filters[(std::size_t) c].s1, b.voicingA[j].filters[(std::size_t) c].s1);
                        EXPECT_EQ (a.voicingA[j].filters[(std::size_t) c].s2, b.voicingA[j].filters[(std::size_t) c].s2);
                    }
                for (auto p : { &ChannelChain::lowSplit, &ChannelChain::satBand, &ChannelChain::satHighPass,
                                &ChannelChain::satLowPass })
                    for (int c = 0; c < channels; ++c)
                    {
                        EXPECT_EQ ((a.channelLow.*p).filters[(std::size_t) c].s1, (b.channelLow.*p).filters[(std::size_t) c].s1);
                        EXPECT_EQ ((a.channelLow.*p).filters[(std::size_t) c].s2, (b.channelLow.*p).filters[(std::size_t) c].s2);
                    }
                EXPECT_EQ (a.channelLow.dcIn, b.channelLow.dcIn);
                EXPECT_EQ (a.channelLow.dcOut, b.channelLow.dcOut);
            }
}
} // namespace ambrelo

namespace ambrelo
{
// The DC blocker's lanes keep the scalar blocker's state and output bit for bit (o = k out +
// (v - in), the state out = sanitize (o)), also where o lands on a value sanitize changes: zeros
// of either sign, denormals, the edge of the float range, infinities and NaN, in one channel or
// in both, each value after each other one.
TEST (ChannelSection, DcBlockerLanesAreTheScalarBlockerBitForBit)
{
    using limits = std::numeric_limits<float>;
    const std::vector<float> values { 0.25f, -0.0f, 0.0f, limits::denorm_min(), -limits::denorm_min(), 0.5f * limits::min(),
                                      limits::min(), -limits::min(), limits::max(), -limits::max(), limits::infinity(),
                                      -limits::infinity(), limits::quiet_NaN(), -3.0f, 1.0e-30f, 3.0e-38f };
    const auto bits = [] (float v) { return std::bit_cast<std::uint32_t> (v); };
    const float k = 0.999f;
    const int count = (int) values.size();
    for (bool stereo : { true, false })
    {
        // Every value after every other on channel 0, another order on channel 1.
        std::array<float, 2> in {}, out {};
        ChannelChain::DcLanes lanes (k, in, out, stereo);
        for (int step = 0; step < count * count; ++step)
        {
            const float v[2] = { values[(std::size_t) (step % count)], values[(std::size_t) ((step / count + 3 * step) % count)] };
            alignas (16) float o[4];
            _mm_store_ps (o, lanes.step (_mm_setr_ps (v[0], v[1], 0.0f, 0.0f)));
            std::array<float, 2> laneIn {}, laneOut {};
            lanes.store (laneIn, laneOut, stereo);
            for (int c = 0; c < (stereo ? 2 : 1); ++c)
            {
                const float expected = k * out[(std::size_t) c] + (v[c] - in[(std::size_t) c]);
                in[(std::size_t) c] = v[c];
                out[(std::size_t) c] = sanitize (expected);
                ASSERT_EQ (bits (o[c]), bits (expected)) << "step " << step << ", channel " << c;
                ASSERT_EQ (bits (laneIn[(std::size_t) c]), bits (in[(std::size_t) c])) << "step " << step << ", channel " << c;
                ASSERT_EQ (bits (laneOut[(std::size_t) c]), bits (out[(std::size_t) c])) << "step " << step << ", channel " << c;
            }
        }
    }
}
} // namespace ambrelo
