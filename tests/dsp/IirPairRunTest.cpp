#include "dsp/IirPairRun.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace ambrelo
{
namespace
{
/** A high-pass, a peak and a shelf, as the chains' EQs use them. */
void design (std::array<IirPair, 3>& p)
{
    p[0].setHighPass (48000.0, 60.0f, 0.7071f);
    p[1].setPeak (48000.0, 251.2f, 10.35f, 3.0f);
    p[2].setHighShelf (48000.0, 8227.0f, 0.7f, 3.5f);
}

std::uint32_t bits (float v) { return std::bit_cast<std::uint32_t> (v); }

/** The bit patterns, so that NaNs compare too. */
std::vector<std::uint32_t> bits (const std::vector<float>& v)
{
    std::vector<std::uint32_t> b;
    for (float s : v)
        b.push_back (bits (s));
    return b;
}

/** How a case drives the run: the whole-run forms (in place, from in to out, with the first
    pair tapped) and the per-sample object. */
enum class Form { inPlace, inOut, tapped, perSample };

const char* nameOf (Form f)
{
    switch (f)
    {
        case Form::inPlace: return "in place";
        case Form::inOut: return "in to out";
        case Form::tapped: return "tapped";
        case Form::perSample: return "per sample";
    }
    return "";
}

/** One chunk through the run under test. */
void runChunk (Form form, std::array<IirPair, 3>& p, const float* const* in, float* const* out, float* const* tap, int channels, int n)
{
    IirPair* const pairs[] = { &p[0], &p[1], &p[2] };
    switch (form)
    {
        case Form::inPlace:
            for (int c = 0; c < channels; ++c)
                std::copy (in[c], in[c] + n, out[c]);
            runPairs (pairs, out, channels, n);
            break;
        case Form::inOut: runPairs (pairs, in, out, channels, n); break;
        case Form::tapped: runPairs (pairs, in, out, channels, n, tap); break;
        case Form::perSample:
        {
            IirPairRun<3> run (pairs, channels);
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    tap[c][i] = run.section (c, 0, in[c][i]);
                    out[c][i] = run.section (c, 2, run.section (c, 1, tap[c][i]));
                }
            run.store();
            break;
        }
    }
}
} // namespace

// Every form gives the samples (and the tap, the first pair's output) and the states of the
// pairs run one sample and one channel at a time through IirPair::processSample, bit for bit:
// through NaN, infinity and states that overflow (each resets only its own channel and section),
// with one channel (the other's states and samples untouched), and over chunks of odd, even and
// single-sample lengths. The whole-run forms never touch their input.
TEST (IirPairRun, EqualsThePairsRunSampleBySample)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Fault { int channel, index; float value; };
    struct Case { int channels; std::vector<int> chunks; std::vector<Fault> faults; };
    const Case cases[] = {
        { 2, { 512, 512, 512 }, {} },
        { 2, { 1, 7, 300, 2, 1, 700 }, { { 0, 100, nan }, { 1, 301, inf }, { 0, 302, -inf }, { 1, 700, nan }, { 0, 700, inf } } },
        { 2, { 333, 678 }, { { 1, 50, 3.0e38f }, { 1, 51, 3.0e38f }, { 0, 400, 3.0e38f } } },
        { 2, { 1, 18, 35, 52, 69, 86, 103, 120, 137, 154, 171, 188, 205, 222, 239, 256, 273, 290, 307, 24 }, { { 0, 2000, 3.0e38f }, { 1, 1000, inf } } },
        { 1, { 5, 512, 3 }, { { 0, 20, nan }, { 0, 200, 3.0e38f } } },
        { 1, { 1, 1, 299, 300 }, { { 0, 0, inf }, { 0, 450, -inf } } },
    };
    for (const Form form : { Form::inPlace, Form::inOut, Form::tapped, Form::perSample })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (nameOf (form)) + ", " + std::to_string (c.channels) + " channels, "
                          + std::to_string (c.faults.size()) + " faults, " + std::to_string (c.chunks.size()) + " chunks");
            int total = 0;
            for (int n : c.chunks)
                total += n;
            std::vector<float> x[2] = { test::whiteNoise (total, 0.5f, 3), test::whiteNoise (total, 0.5f, 4) };
            for (const auto& f : c.faults)
                x[f.channel][(size_t) f.index] = f.value;
            const std::vector<float> input[2] = { x[0], x[1] };

            std::array<IirPair, 3> fast, slow;
            design (fast);
            design (slow);
            // Some state in the second channel, which a single channel must leave alone.
            for (auto* p : { &fast, &slow })
                for (auto& pair : *p)
                    pair.filters[1].s1 = 0.25f, pair.filters[1].s2 = -0.125f;

            const float marker = -7.0f; // what the outputs hold where nothing may be written
            std::vector<float> y[2] = { std::vector<float> ((size_t) total, marker), std::vector<float> ((size_t) total, marker) };
            std::vector<float> t[2] = { y[0], y[1] };
            int pos = 0;
            for (int n : c.chunks)
            {
                const float* in[2] = { x[0].data() + pos, x[1].data() + pos };
                float* out[2] = { y[0].data() + pos, y[1].data() + pos };
                float* tap[2] = { t[0].data() + pos, t[1].data() + pos };
                runChunk (form, fast, in, out, tap, c.channels, n);
                for (int ch = 0; ch < c.channels; ++ch)
                    for (int i = pos; i < pos + n; ++i)
                    {
                        const float first = slow[0].processSample (ch, x[ch][(size_t) i]);
                        const float v = slow[2].processSample (ch, slow[1].processSample (ch, first));
                        ASSERT_EQ (bits (y[ch][(size_t) i]), bits (v)) << "channel " << ch << " sample " << i;
                        if (form == Form::tapped || form == Form::perSample)
                        {
                            ASSERT_EQ (bits (t[ch][(size_t) i]), bits (first)) << "tap, channel " << ch << " sample " << i;
                        }
                    }
                for (int k = 0; k < 3; ++k)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s1), bits (slow[(size_t) k].filters[(size_t) ch].s1));
                        EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s2), bits (slow[(size_t) k].filters[(size_t) ch].s2));
                    }
                pos += n;
            }
            EXPECT_EQ (bits (x[0]), bits (input[0]));
            EXPECT_EQ (bits (x[1]), bits (input[1]));
            if (c.channels == 1)
            {
                EXPECT_EQ (y[1], std::vector<float> ((size_t) total, marker)); // channel 1 is never written
                if (form != Form::perSample)
                {
                    EXPECT_EQ (t[1], std::vector<float> ((size_t) total, marker));
                }
            }
        }
}

namespace
{
/** K pairs (high-passes, peaks and shelves in turn) in one run tapped after pair Tap, over uneven
    chunks with faults, against the pairs sample by sample: samples, tap and states bit for bit. */
template <int K, int Tap = 0>
void expectRunOfLengthMatchesSamples (int channels)
{
    SCOPED_TRACE (std::to_string (K) + " pairs, tap after pair " + std::to_string (Tap) + ", " + std::to_string (channels) + " channels");
    std::array<IirPair, (size_t) K> fast, slow;
    for (auto* p : { &fast, &slow })
        for (int k = 0; k < K; ++k)
        {
            auto& pair = (*p)[(size_t) k];
            const float f = 40.0f * (float) (k + 1) * (float) (k + 1);
            if (k % 3 == 0)
                pair.setHighPass (48000.0, f, 0.7071f);
            else if (k % 3 == 1)
                pair.setPeak (48000.0, f, 2.0f, 2.5f);
            else
                pair.setHighShelf (48000.0, f * 4.0f, 0.7f, 0.5f);
        }
    const int chunks[] = { 1, 2, 333, 7, 512, 64 };
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x[2] = { test::whiteNoise (919, 0.5f, 5), test::whiteNoise (919, 0.5f, 6) };
    x[0][3] = inf;
    x[1][200] = std::numeric_limits<float>::quiet_NaN();
    x[0][500] = x[0][501] = 3.0e38f;
    x[1][700] = -inf;
    std::vector<float> y[2] = { x[0], x[1] }, t[2] = { x[0], x[1] };
    int pos = 0;
    for (int n : chunks)
    {
        IirPair* pairs[K];
        for (int k = 0; k < K; ++k)
            pairs[k] = &fast[(size_t) k];
        const float* in[2] = { x[0].data() + pos, x[1].data() + pos };
        float* out[2] = { y[0].data() + pos, y[1].data() + pos };
        float* tap[2] = { t[0].data() + pos, t[1].data() + pos };
        IirPairRun<K>::template run<Tap> (pairs, in, out, channels, n, tap);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = pos; i < pos + n; ++i)
            {
                float v = x[ch][(size_t) i];
                for (int k = 0; k < K; ++k)
                {
                    v = slow[(size_t) k].processSample (ch, v);
                    if (k == Tap)
                    {
                        ASSERT_EQ (bits (t[ch][(size_t) i]), bits (v)) << "tap, channel " << ch << " sample " << i;
                    }
                }
                ASSERT_EQ (bits (y[ch][(size_t) i]), bits (v)) << "channel " << ch << " sample " << i;
            }
        pos += n;
    }
    for (int k = 0; k < K; ++k)
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s1), bits (slow[(size_t) k].filters[(size_t) ch].s1)) << k;
            EXPECT_EQ (bits (fast[(size_t) k].filters[(size_t) ch].s2), bits (slow[(size_t) k].filters[(size_t) ch].s2)) << k;
        }
}
} // namespace

// Runs of other lengths than the three above: the first pair alone, two, four, five (a stereo
// run pairs the sections two to a register, so an odd count leaves one half empty) and six, and
// runs tapped after a later pair than the first.
TEST (IirPairRun, RunsOfAnyLengthEqualThePairsSampleBySample)
{
    for (int channels : { 1, 2 })
    {
        expectRunOfLengthMatchesSamples<1> (channels);
        expectRunOfLengthMatchesSamples<2> (channels);
        expectRunOfLengthMatchesSamples<4> (channels);
        expectRunOfLengthMatchesSamples<5> (channels);
        expectRunOfLengthMatchesSamples<6> (channels);
        // Taps after a later pair: in either half of a register, and on the last pair.
        expectRunOfLengthMatchesSamples<3, 1> (channels);
        expectRunOfLengthMatchesSamples<3, 2> (channels);
        expectRunOfLengthMatchesSamples<4, 1> (channels);
        expectRunOfLengthMatchesSamples<5, 2> (channels);
        expectRunOfLengthMatchesSamples<6, 3> (channels);
    }
}

// A mono in-place run whose two channel pointers are the same array (as some chains pass one
// channel) filters it once, not twice.
TEST (IirPairRun, MonoWithBothPointersOnOneChannelRunsItOnce)
{
    std::array<IirPair, 3> fast, slow;
    design (fast);
    design (slow);
    auto v = test::whiteNoise (700, 0.5f, 1);
    auto expected = v;
    for (auto& s : expected)
        for (auto& p : slow)
            s = p.processSample (0, s);
    IirPair* const pairs[] = { &fast[0], &fast[1], &fast[2] };
    float* x[2] = { v.data(), v.data() };
    runPairs (pairs, x, 1, 300);
    runPairs (pairs, x, 1, 0); // an empty run changes nothing
    float* rest[2] = { v.data() + 300, v.data() + 300 };
    runPairs (pairs, rest, 1, 400);
    EXPECT_EQ (v, expected);
}

// The lanes form gives each channel what its filter computes sample by sample, bit for bit,
// through a non-finite input (the reset to silence); with one channel lane 1 yields zeros and
// channel 1 is never written; held lanes may be handed back and taken up again at any sample.
TEST (IirPairRun, LanesComputeWhatEachChannelsFilterComputes)
{
    struct Case { const char* what; int channels; bool handOver; };
    const Case cases[] = { { "stereo", 2, false }, { "mono", 1, false }, { "stereo, held lanes handed over", 2, true } };
    test::HitTrainSettings h;
    h.seconds = 6000.0 / 48000.0;
    auto left = test::makeHitTrain (h).left;
    left.resize (6000, 0.0f);
    auto right = left;
    for (auto& v : right)
        v *= -0.7f;
    left[1000] = right[3000] = std::numeric_limits<float>::infinity();
    left[3000] = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : cases)
    {
        IirPair ref, lanes;
        ref.setPeak (48000.0, 90.0f, 1.2f, 3.0f);
        lanes.setPeak (48000.0, 90.0f, 1.2f, 3.0f);
        const float marker = -7.0f; // channel 1's state where a single channel must leave it
        if (c.channels == 1)
            ref.filters[1].s1 = ref.filters[1].s2 = lanes.filters[1].s1 = lanes.filters[1].s2 = marker;
        HeldPairLanes held;
        for (size_t i = 0; i < left.size(); ++i)
        {
            const __m128 y = held.process (lanes, c.channels, stereoPair (left[i], c.channels == 2 ? right[i] : 0.0f));
            ASSERT_EQ (bits (lane0 (y)), bits (ref.processSample (0, left[i]))) << c.what << " " << i;
            if (c.channels == 2)
                ASSERT_EQ (bits (lane1 (y)), bits (ref.processSample (1, right[i]))) << c.what << " " << i;
            else
                ASSERT_EQ (bits (lane1 (y)), bits (0.0f)) << c.what << " " << i;
            if (c.handOver && i % 97 == 0)
                held.release (lanes);
        }
        held.release (lanes);
        for (size_t ch = 0; ch < 2; ++ch)
        {
            EXPECT_EQ (bits (lanes.filters[ch].s1), bits (ref.filters[ch].s1)) << c.what << " " << ch;
            EXPECT_EQ (bits (lanes.filters[ch].s2), bits (ref.filters[ch].s2)) << c.what << " " << ch;
        }
    }
}
} // namespace ambrelo
