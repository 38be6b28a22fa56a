#include "AmbreloSnareProcessor.h"
#include "support/LatencyChecks.h"

#include <gtest/gtest.h>

namespace
{
// Every switch off and every always-running stage at rest. The 60 Hz high-pass has no switch.
constexpr std::pair<const char*, float> snareModulesOff[] = {
    { "eqOn", 0 }, { "dynOn", 0 }, { "transOn", 0 }, { "revOn", 0 }, { "satOn", 0 }, { "syncOn", 0 },
    { "limOn", 0 }, { "florOn", 0 }, { "crackOn", 0 }, { "ameOn", 0 }, { "hiDynOn", 0 },
    { "bleed", 0 }, { "slam", 0 }, { "orgasm", 0 }, { "input", 0 },
};

constexpr std::pair<const char*, float> snareModulesOn[] = {
    { "eqOn", 1 }, { "dynOn", 1 }, { "transOn", 1 }, { "revOn", 1 }, { "satOn", 1 }, { "syncOn", 1 },
    { "limOn", 1 }, { "florOn", 1 }, { "crackOn", 1 }, { "ameOn", 1 }, { "hiDynOn", 1 },
    { "excite", 50 }, { "revVolume", 60 }, { "mix", 80 }, { "orgasm", 80 },
};
} // namespace

TEST (SnareLatency, FollowsRateAndBlockSize)
{
    const ambrelo::test::LatencyCase cases[] = {
        { 48000, 512, 240 + 256 + 1024 + 96 },   // 1616
        { 44100, 256, 220 + 256 + 1024 + 88 },   // 1588
        { 96000, 2048, 480 + 256 + 2048 + 192 }, // 2976
        { 192000, 512, 960 + 256 + 1024 + 384 },
        { 48000, 1, 1616 },
        { 192000, 8192, 960 + 256 + 8192 + 384 },
    };
    ambrelo::test::expectLatencies<AmbreloSnareProcessor> (cases);
}

// The high-pass always runs, so the impulse comes out as its response: the first sample that is
// not silent is exactly one latency late, on both sides.
TEST (SnareLatency, WithEveryModuleOffAnImpulseStartsExactlyOneLatencyLater)
{
    struct { double sr; int block; } cases[] = { { 48000, 512 }, { 44100, 256 }, { 96000, 2048 }, { 192000, 512 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sr);
        AmbreloSnareProcessor snare;
        ambrelo::test::setPlain (snare, snareModulesOff);
        snare.prepareToPlay (c.sr, c.block);
        const int latency = snare.getLatencySamples();
        const auto first = ambrelo::test::firstSoundOfAnImpulse (snare, 2, c.block);
        EXPECT_EQ (first.at[0], latency);
        EXPECT_EQ (first.at[1], latency);
        EXPECT_GT (first.value[0], 0.9f); // b0 of the two 60 Hz sections
        EXPECT_NEAR (first.value[1], -0.5f * first.value[0], 1.0e-6f);
    }
}

TEST (SnareLatency, NoSwitchChangesTheReportedLatency)
{
    AmbreloSnareProcessor snare;
    ambrelo::test::expectNoSwitchMovesTheLatency (snare, snareModulesOn, snareModulesOff, 1616);
}
