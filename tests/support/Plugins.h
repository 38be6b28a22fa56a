#pragma once

#include "support/Bundles.h"

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ambrelo::test
{
/** What the bundle tests expect of one built plug-in, written out from its own tables (so a test
    never takes its expectation from the code under test). */
struct PluginUnderTest
{
    const char* key;
    const char* bundle;
    const char* name;
    const char* code;
    int parameters;
    /** Latency at 44.1 kHz / 256, 48 kHz / 512, 96 kHz / 2048 and 192 kHz / 512. */
    int latency[4];
    /** Every switch off and every always-running stage at rest. */
    std::vector<std::pair<const char*, const char*>> modulesOff;
    /** With modules off the chain is a plain delay (the impulse comes out whole), else it still
        filters (the impulse's response starts exactly one latency late). */
    bool plainDelayWhenOff;
    /** Mono in, stereo out accepted (the channel strips' rule) or refused (the output-led rule). */
    bool monoToStereo;
    /** The largest output peak full-scale noise may reach with every parameter at random (the
        limiter off at times): far above it, something runs away. */
    double peakLimit = 16.0;
    /** Blocks longer than the look-back raise the latency (the satellite and sync paths), or the
        latency follows the rate alone. */
    bool latencyFollowsBlock = true;

    /** The bundle through the host library with a main bus layout, as a host loads it; a
        failure is a test failure (and nullptr). */
    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize, int ins = 2, int outs = 2) const
    {
        return loadBundle (bundle, sampleRate, blockSize, ins, outs);
    }
};

/** The four rate and block pairs of PluginUnderTest::latency. */
inline constexpr std::pair<double, int> latencySettings[4] = { { 44100, 256 }, { 48000, 512 }, { 96000, 2048 }, { 192000, 512 } };

/** Every plug-in this build makes. */
inline const std::vector<PluginUnderTest>& pluginsUnderTest()
{
    static const std::vector<PluginUnderTest> plugins {
        { "kick", kickBundle, "Ambrelo Kick", "Akc1", 49, { 1853, 1904, 3552, 3776 },
          { { "eqOn", "0" }, { "gateOn", "0" }, { "dynOn", "0" }, { "transOn", "0" }, { "revOn", "0" },
            { "satOn", "0" }, { "syncOn", "0" }, { "limOn", "0" }, { "texOn", "0" }, { "clickOn", "0" },
            { "ameOn", "0" }, { "blast", "0" }, { "bleed", "0" }, { "slam", "0" }, { "thump", "0" } },
          true, true },
#ifdef AMBRELO_BUNDLE_SNARE
        { "snare", AMBRELO_BUNDLE_SNARE, "Ambrelo Snare", "Asn1", 50, { 1588, 1616, 2976, 2624 },
          { { "eqOn", "0" }, { "dynOn", "0" }, { "transOn", "0" }, { "revOn", "0" }, { "satOn", "0" },
            { "syncOn", "0" }, { "limOn", "0" }, { "florOn", "0" }, { "crackOn", "0" }, { "ameOn", "0" },
            { "hiDynOn", "0" }, { "bleed", "0" }, { "slam", "0" }, { "orgasm", "0" }, { "input", "0" } },
          false, true },
#endif
#ifdef AMBRELO_BUNDLE_OVERHEAD
        { "overhead", AMBRELO_BUNDLE_OVERHEAD, "Ambrelo Overhead/Room", "Aoh1", 53, { 1773, 1840, 3680, 4288 },
          { { "eqOn", "0" }, { "dynOn", "0" }, { "gritOn", "0" }, { "glueOn", "0" }, { "duckOn", "0" },
            { "transOn", "0" }, { "monoLowOn", "0" }, { "centerOn", "0" }, { "satOn", "0" }, { "syncOn", "0" },
            { "limOn", "0" }, { "slam", "0" }, { "nasa", "100" }, { "input", "0" } },
          true, true },
#endif
#ifdef AMBRELO_BUNDLE_TOM
        { "tom", AMBRELO_BUNDLE_TOM, "Ambrelo Tom", "Atm1", 48, { 1808, 1856, 3456, 3584 },
          { { "eqOn", "0" }, { "gateOn", "0" }, { "dynOn", "0" }, { "transOn", "0" }, { "revOn", "0" },
            { "satOn", "0" }, { "syncOn", "0" }, { "limOn", "0" }, { "nevadaOn", "0" }, { "stickOn", "0" },
            { "ameOn", "0" }, { "bleed", "0" }, { "slam", "0" }, { "orgasm", "0" }, { "input", "0" } },
          // Input, body, stick, air and squeeze make-up may each add 12 dB before the limiter.
          false, true, 64.0 },
#endif
#ifdef AMBRELO_BUNDLE_SNAREBOTTOM
        { "snarebottom", AMBRELO_BUNDLE_SNAREBOTTOM, "Ambrelo Snare Bottom", "Asn2", 42, { 1588, 1616, 2976, 2624 },
          { { "eqOn", "0" }, { "tubeOn", "0" }, { "gateOn", "0" }, { "dynOn", "0" }, { "transOn", "0" },
            { "satOn", "0" }, { "syncOn", "0" }, { "limOn", "0" }, { "ohOn", "0" }, { "airOn", "0" },
            { "honkOn", "0" }, { "polarity", "0" }, { "input", "0" } },
          false, false },
#endif
#ifdef AMBRELO_BUNDLE_HIHAT
        { "hihat", AMBRELO_BUNDLE_HIHAT, "Ambrelo Hihat + Cymbal", "Ahc1", 34, { 2445, 2480, 4960, 6848 },
          { { "eqOn", "0" }, { "gritOn", "0" }, { "duckOn", "0" }, { "transOn", "0" }, { "glueOn", "0" },
            { "satOn", "0" }, { "syncOn", "0" }, { "limOn", "0" }, { "shineOn", "0" }, { "tameOn", "0" },
            { "ameOn", "0" }, { "nevadaOn", "0" } },
          false, false },
#endif
#ifdef AMBRELO_BUNDLE_DRUMBUS
        // What a fresh instance reports: BD Thru's growth is the Drum Bus's own tests' matter.
        { "drumbus", AMBRELO_BUNDLE_DRUMBUS, "Ambrelo Drum Bus", "Adb1", 25, { 176, 192, 384, 768 },
          { { "floorOn", "0" }, { "monoLowOn", "0" }, { "compOn", "0" }, { "distOn", "0" }, { "tameOn", "0" },
            { "limOn", "0" }, { "loudOn", "0" }, { "ameOn", "0" }, { "bdThru", "Off" }, { "input", "0" } },
          true, false, 16.0, false },
#endif
    };
    return plugins;
}

/** The entry of pluginsUnderTest() with that key. */
inline const PluginUnderTest& pluginUnderTest (const std::string& key)
{
    for (const auto& p : pluginsUnderTest())
        if (p.key == key)
            return p;
    throw std::logic_error ("no plug-in \"" + key + "\" in the table");
}

/** Sets parameters of a loaded bundle by ID to values as the host's text entry takes them; an
    unknown ID or a value the parameter does not take is a test failure. */
inline void setAll (juce::AudioPluginInstance& p, const std::vector<std::pair<const char*, const char*>>& values)
{
    for (const auto& [id, value] : values)
    {
        auto* param = host::findParameter (p, id);
        float normalised = 0.0f;
        ASSERT_TRUE (param != nullptr && host::normalisedValueFor (*param, value, normalised)) << id;
        param->setValueNotifyingHost (normalised);
    }
}

/** gtest's name for a plug-in's instance of a parameterised test. */
inline std::string pluginName (const testing::TestParamInfo<PluginUnderTest>& info)
{
    return info.param.key;
}
} // namespace ambrelo::test
