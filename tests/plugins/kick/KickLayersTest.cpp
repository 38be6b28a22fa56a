// What every layer and detector of the Kick promises alike: stable at every rate, finite after
// NaN or infinity, and free of allocation once prepared.
#include "KickLayerHarness.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ambrelo
{
namespace
{
/** Samples where the block changed the signal, from sample `from` on. */
int changedSamples (const test::KickTrack& in, const test::KickTrack& out, int from)
{
    int n = 0;
    for (int i = from; i < in.size(); ++i)
        n += (in.left[(size_t) i] != out.left[(size_t) i]) ? 1 : 0;
    return n;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
} // namespace

TEST (KickLayers, StableAndAudibleAtEverySampleRate)
{
    for (const double sr : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (auto& block : test::allKickLayers())
        {
            SCOPED_TRACE (block->name() + " at " + std::to_string ((int) sr) + " Hz");
            auto settings = block->track();
            settings.sampleRate = sr;
            const auto in = test::makeKickTrack (settings);
            auto out = in;
            block->prepare (sr, 512);
            block->run (out);

            EXPECT_TRUE (test::allFinite (out.left) && test::allFinite (out.right));
            EXPECT_LT (test::peak (out.left, 0, out.size()), 3.0f);
            // Still at work in the second half: nothing has died away or run off.
            EXPECT_GT (changedSamples (in, out, in.size() / 2), test::ms (20.0, sr));
        }
}

TEST (KickLayers, NonFiniteInputLeavesNoTrace)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (const float value : bad)
        for (auto& block : test::allKickLayers())
        {
            SCOPED_TRACE (block->name() + " fed " + std::to_string (value));
            const auto clean = test::makeKickTrack (block->track());
            auto hurt = clean;
            // A burst right on the second kick (and in the snare stream beside it).
            const int at = clean.kickOnsets[1];
            for (int i = at; i < at + 16; ++i)
                hurt.left[(size_t) i] = hurt.right[(size_t) i] = hurt.snareRef[(size_t) i] = value;
            const auto hurtIn = hurt;

            block->prepare (48000.0, 512);
            block->run (hurt);
            EXPECT_TRUE (test::allFinite (hurt.left) && test::allFinite (hurt.right));
            // Later hits are treated as before: the block works again.
            EXPECT_GT (changedSamples (hurtIn, hurt, clean.size() / 2), test::ms (20.0));
        }
}

TEST (KickLayers, ChunkSizeChangesNothing)
{
    // The blast detector's two passes per chunk must not let a hit late in a chunk act on its
    // start; every other block works per sample anyway. (Only the per-chunk flush of states
    // under 1e-8 may leave a trace, far below -60 dB.) A fresh block each time: the snap's noise runs on.
    const auto count = test::allKickLayers().size();
    for (size_t k = 0; k < count; ++k)
    {
        auto run = [k] (int chunk)
        {
            auto block = std::move (test::allKickLayers()[k]);
            auto t = test::makeKickTrack (block->track());
            block->prepare (48000.0, chunk);
            block->run (t, chunk);
            return t;
        };
        const auto reference = run (64);
        SCOPED_TRACE (test::allKickLayers()[k]->name());
        for (const int chunk : { 1, 17, 512, 8192 })
        {
            const auto out = run (chunk);
            EXPECT_LT (largestDifference (out.left, reference.left), 3.0e-4f) << chunk;
            EXPECT_LT (largestDifference (out.right, reference.right), 3.0e-4f) << chunk;
        }
    }
}

TEST (KickLayers, NoAllocationAfterPreparation)
{
    for (auto& block : test::allKickLayers())
    {
        SCOPED_TRACE (block->name());
        auto t = test::makeKickTrack (block->track());
        block->prepare (48000.0, 512);
        test::AllocationCounter counter;
        block->run (t, 512);
        EXPECT_EQ (counter.total(), 0);
    }
}
} // namespace ambrelo
