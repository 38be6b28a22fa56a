// The Kick's parameter update: which designs a moved parameter touches, the Texas scoop at the
// defaults, the limiter module's hold on "mix" and "output", the room gate switch and the
// development overrides of prepareToPlay.
#include "KickProcessor.h"
#include "KickSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
using ambrelo::IirPair;

// Copies the values out of the coefficient object, so a list taken before an update still holds
// the old design after it.
std::vector<float> coefficientsOf (const IirPair& p)
{
    const auto& a = p.coefficients->coefficients;
    return { a.begin(), a.end() };
}

/** Every design the update may touch, by name, with the body layer's playback step. */
std::vector<std::pair<std::string, std::vector<float>>> designs (const KickProcessor& k)
{
    std::vector<std::pair<std::string, std::vector<float>>> d;
    for (size_t b = 0; b < k.eq.size(); ++b)
        d.push_back ({ "eq" + std::to_string (b), coefficientsOf (k.eq[b]) });
    d.push_back ({ "roomTune", coefficientsOf (k.room.tunePeak) });
    d.push_back ({ "bodyStep", { (float) k.bodyLayer.step } });
    d.push_back ({ "bodyLevel", { k.bodyLayer.level } });
    return d;
}

// Names what one parameter change did: it lists the designs, sets the parameter, runs the update
// and lists them again. The comparison is exact, so a design recomputed to the same values counts
// as untouched. The parameter keeps its new value afterwards, which lets a second call with that
// value check that nothing moves.
std::set<std::string> changedDesigns (KickProcessor& k, const char* id, float plain)
{
    const auto before = designs (k);
    ambrelo::test::setPlain (k, id, plain);
    k.updateParameters();
    const auto after = designs (k);
    std::set<std::string> changed;
    // Both lists are built by the same function in the same order, so equal indices mean the same
    // design.
    for (size_t i = 0; i < before.size(); ++i)
        if (before[i].second != after[i].second)
            changed.insert (before[i].first);
    return changed;
}

void expectSameDesign (const IirPair& actual, const IirPair& expected, const char* what)
{
    const auto a = coefficientsOf (actual), e = coefficientsOf (expected);
    ASSERT_EQ (a.size(), e.size()) << what;
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR (a[i], e[i], 1.0e-6f) << what << " coefficient " << i;
}

/** Peak of the output over a few blocks of a 60 Hz tone. */
std::vector<float> runTone (KickProcessor& k, int blocks = 12)
{
    std::vector<float> out;
    juce::MidiBuffer midi;
    int t = 0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (2, 512);
        for (int i = 0; i < 512; ++i, ++t)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 60.0 * t / 48000.0));
        k.processBlock (block, midi);
        // The left channel is kept whole, 12 x 512 = 6144 samples by default, so that two renders
        // can be compared sample by sample.
        out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + 512);
    }
    return out;
}
} // namespace

TEST (KickParameterUpdate, EachParameterRedesignsOnlyWhatDependsOnIt)
{
    // The 200 Hz cut of the scoop stays where it is; only its depth follows "scoop".
    const std::set<std::string> texas { "eq2", "eq3", "eq4", "eq5", "eq7" };
    // Takes the extra names by value and adds the five shared ones to that copy; for "tune" this
    // gives 3 + 5 = 8 designs.
    auto withTexas = [&texas] (std::set<std::string> s) { s.insert (texas.begin(), texas.end()); return s; };
    const struct { const char* id; float value; std::set<std::string> changed; } cases[] = {
        { "sub", 4.0f, { "eq0" } },
        { "tune", 90.0f, withTexas ({ "eq1", "roomTune", "bodyStep" }) },
        { "thump", 9.0f, { "eq1", "bodyLevel" } },
        { "scoop", 6.0f, withTexas ({ "eq6" }) },
        { "scoopWide", 40.0f, texas },
        { "scoopPlace", 3.0f, texas },
        { "kanava", 50.0f, {} }, // the "Channel" EQ only
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        // A new processor for each case, or the value moved by the case before would still be in
        // place.
        KickProcessor kick;
        kick.prepareToPlay (48000, 512);
        EXPECT_EQ (changedDesigns (kick, c.id, c.value), c.changed);
        // Nothing moves on a second update with the same values.
        EXPECT_TRUE (changedDesigns (kick, c.id, c.value).empty());
    }
}

TEST (KickParameterUpdate, TexasScoopAtTheDefaults)
{
    KickProcessor kick;
    kick.prepareToPlay (48000, 512);
    const double sr = 48000;
    const float d = -12.67f; // "scoop" 12.67 dB, "scoopWide" 100 %: w = 1
    // d is negative, so these gains are cuts: 0.45 * -12.67 is -5.70 dB, a factor of about 0.52.
    const auto g = [] (float db) { return std::pow (10.0f, db / 20.0f); };

    IirPair expected[6];
    expected[0].setPeak (sr, 150.0f, 2.8f, g (0.45f * d));
    expected[1].setPeak (sr, 240.0f, 0.55f, g (0.4f * d));
    expected[2].setPeak (sr, 1.62f * 240.0f, 0.5f, g (0.4f * d));
    expected[3].setPeak (sr, 500.0f, 3.3f, g (0.6f * d));
    expected[4].setPeak (sr, 200.0f, 4.0f, g (0.55f * d));
    for (int b = 0; b < 5; ++b)
        expectSameDesign (kick.eq[(size_t) b + 2], expected[b], ("eq" + std::to_string (b + 2)).c_str());

    // The shelf gives the fundamental (50 Hz) back what the five cuts took, 18 dB at most.
    double m = 1.0;
    for (int b = 0; b < 5; ++b)
        m *= expected[b].getMagnitudeForFrequency (50.0, sr);
    // The gain is the inverse of the cuts' product m, held between 1 and 8 (8 is 18 dB). The floor
    // of 0.05 only keeps the division finite: 1 / 0.05 = 20 is over the upper limit already.
    expected[5].setLowShelf (sr, 82.5f, 0.7f, (float) juce::jlimit (1.0, 8.0, 1.0 / std::max (m, 0.05)));
    expectSameDesign (kick.eq[7], expected[5], "eq7");

    double atTune = 1.0;
    for (int b = 2; b <= 7; ++b)
        atTune *= kick.eq[(size_t) b].getMagnitudeForFrequency (50.0, sr);
    // 0.05 is about 0.4 dB; the shelf, with its corner at 82.5 Hz, does not quite reach its full
    // gain at 50 Hz.
    EXPECT_NEAR (atTune, 1.0, 0.05);
}

TEST (KickParameterUpdate, WithoutTheLimiterModuleMixAndOutputDoNothing)
{
    const auto render = [] (bool limOn, float mix, float output)
    {
        KickProcessor kick;
        ambrelo::test::setPlain (kick, ambrelo::test::allModulesOff);
        ambrelo::test::setPlain (kick, { { "limOn", limOn ? 1.0f : 0.0f }, { "mix", mix }, { "output", output } });
        kick.prepareToPlay (48000, 512);
        return runTone (kick);
    };
    const auto reference = render (false, 100.0f, 0.0f);
    // With every module off the dry and wet paths are equal, so only "output" can show.
    const struct { float mix, output; } cases[] = { { 0.0f, 6.0f }, { 40.0f, -12.0f }, { 100.0f, 6.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.mix) + " % / " + std::to_string (c.output) + " dB");
        // Exact equality of all samples: the two values must have no effect at all, not merely a
        // small one.
        EXPECT_EQ (render (false, c.mix, c.output), reference);
        if (c.mix > 0.0f)
        {
            EXPECT_NE (render (true, c.mix, c.output), reference);
        }
    }
}

TEST (KickParameterUpdate, RoomGateNeedsMoreThanOneMillisecond)
{
    // The hold is the time in samples at 48 kHz: 2 ms gives 96 and 120 ms gives 5760. At 1 ms the
    // 48 samples are still computed, but the gate stays disabled.
    const struct { float ms; bool enabled; int hold; } cases[] = {
        { 0.0f, false, 0 }, { 1.0f, false, 48 }, { 2.0f, true, 96 }, { 120.0f, true, 5760 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        KickProcessor kick;
        ambrelo::test::setPlain (kick, "revGate", c.ms);
        kick.prepareToPlay (48000, 512);
        EXPECT_EQ (kick.roomGate.enabled, c.enabled);
        EXPECT_EQ (kick.roomGate.gateSamples, c.hold);
        if (! c.enabled)
        {
            // The result is a gain, not the signal: 0.5 goes in and exactly 1 comes out while the
            // gate is disabled.
            EXPECT_EQ (kick.roomGate.process (0.5f), 1.0f);
        }
    }
}

TEST (KickParameterUpdate, BodyAndClickDetectorOverridesFromTheEnvironment)
{
    // Of the values tried, only "0" disables the layer; an unset variable and "no" leave it on.
    const struct { const char* body; bool disabled; } bodyCases[] = {
        { nullptr, false }, { "0", true }, { "1", false }, { "no", false },
    };
    for (const auto& c : bodyCases)
    {
        SCOPED_TRACE (c.body != nullptr ? c.body : "unset");
        if (c.body != nullptr)
            setenv ("AMBRELO_BODY", c.body, 1);
        else
            unsetenv ("AMBRELO_BODY");
        KickProcessor kick;
        kick.prepareToPlay (48000, 512);
        EXPECT_EQ (kick.bodyLayer.disabled, c.disabled);
    }
    // The environment belongs to the whole process, so a value left here would reach later tests.
    unsetenv ("AMBRELO_BODY");

    // The frequency is held between 30 Hz and 0.4 of the sample rate: 10 becomes 30, 250 passes
    // and 100000 becomes 0.4 * 48000 = 19200.
    const struct { const char* det; float hz; } detCases[] = { { "10", 30.0f }, { "250", 250.0f }, { "100000", 19200.0f } };
    for (const auto& c : detCases)
    {
        SCOPED_TRACE (c.det);
        setenv ("AMBRELO_CLICK_DET", c.det, 1);
        KickProcessor kick;
        kick.prepareToPlay (48000, 512);
        IirPair expected;
        expected.setBandPass (48000, c.hz, 0.45f);
        expectSameDesign (kick.clickLayer.key, expected, "click key");
        expectSameDesign (kick.knockLayer.key, expected, "knock key");
    }
    unsetenv ("AMBRELO_CLICK_DET");
}
