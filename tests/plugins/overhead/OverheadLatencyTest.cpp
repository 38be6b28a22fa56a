/*
 * Pins the latency the processor reports to the host: first as a sum over rate and block size,
 * then as a number that switches and role leave alone, and last against the sound itself. Where a
 * test sets parameters, prepareToPlay comes after them, so the latency it reads belongs to those
 * settings.
 */
#include "OverheadSetup.h"
#include "support/LatencyChecks.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::pair<const char*, float> overheadModulesOn[] = {
    { "eqOn", 1 },   { "dynOn", 1 },  { "gritOn", 1 },  { "glueOn", 1 }, { "duckOn", 1 },   { "transOn", 1 },
    { "monoLowOn", 1 }, { "centerOn", 1 }, { "satOn", 1 }, { "syncOn", 1 }, { "limOn", 1 }, { "role", 1 },
    { "drive", 80 }, { "slam", 90 }, { "mix", 70 },
};
} // namespace

// Look-back max (1024, block) + centre R = round (5 ms) + sync base delay round (10 ms) + the
// limiter's round (2 ms); 0.005 x 44100 = 220.5 rounds to the even 220.
TEST (OverheadLatency, FollowsRateAndBlockSize)
{
    // The 1024 floor holds for small blocks, so a block of 1 still gives 1840; a block of 8192
    // replaces it, and the last row comes to 9691.
    const ambrelo::test::LatencyCase cases[] = {
        { 48000, 512, 1024 + 240 + 480 + 96 },    // 1840
        { 96000, 2048, 2048 + 480 + 960 + 192 },  // 3680
        { 44100, 256, 1024 + 220 + 441 + 88 },    // 1773
        { 192000, 512, 1024 + 960 + 1920 + 384 }, // 4288
        { 48000, 1, 1840 },
        { 88200, 8192, 8192 + 441 + 882 + 176 },
    };
    ambrelo::test::expectLatencies<OverheadProcessor> (cases);
}

TEST (OverheadLatency, NoSwitchOrRoleChangesTheReportedLatency)
{
    OverheadProcessor p;
    p.prepareToPlay (48000, 512);
    ambrelo::test::setPlain (p, overheadModulesOn);
    // Preparing again gives a latency that depended on a switch its chance to move.
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (p.getLatencySamples(), 1840);
    ambrelo::test::setPlain (p, ambrelo::test::overheadModulesOff);
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (p.getLatencySamples(), 1840);
}

// With every module off the chain is a plain delay of exactly the latency, stereo kept apart.
TEST (OverheadLatency, WithEveryModuleOffAnImpulseComesOutWholeOneLatencyLater)
{
    struct { double sr; int block; } cases[] = { { 48000, 512 }, { 44100, 256 }, { 96000, 2048 }, { 48000, 64 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        OverheadProcessor p;
        ambrelo::test::setPlain (p, ambrelo::test::overheadModulesOff);
        p.prepareToPlay (c.sr, c.block);
        const int latency = p.getLatencySamples();
        // Three blocks beyond the latency leave room to check the silence after the impulse.
        std::vector<float> left ((size_t) (latency + 3 * c.block)), right (left.size());
        left[0] = 1.0f;
        // Another sign and size than the left, so swapped or mixed channels show.
        right[0] = -0.5f;
        ambrelo::test::Timeline timeline;
        p.setPlayHead (&timeline);
        ambrelo::test::runStereo (p, timeline, left, right, c.block);
        for (int i = 0; i < (int) left.size(); ++i)
        {
            ASSERT_EQ (left[(size_t) i], i == latency ? 1.0f : 0.0f) << i;
            ASSERT_EQ (right[(size_t) i], i == latency ? -0.5f : 0.0f) << i;
        }
    }
}
