// A plug-in's cost as a host sees it: the real bundle, 48 kHz stereo, 512-sample blocks, one
// core. The "realtime_factor" counter is seconds of audio processed per second of CPU time.
//
// The Kick's bundle is timed at its defaults and with every module on, on kick hits and on noise.
// Any other bundle is timed the same way by naming it in the environment:
//   AMBRELO_BENCH_BUNDLE=/path/A.vst3[:/path/B.vst3...]   each at its defaults, and
//   AMBRELO_BENCH_SET=id=value[,id=value...]              also with these settings, if given.
#include "BundleBench.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
using ambrelo::bench::Settings;

const Settings kickEveryModuleOn { { "gateOn", "1" }, { "revOn", "1" }, { "revVolume", "50" }, { "revGate", "150" },
                                   { "thump", "6" }, { "sub", "3" }, { "knock", "40" }, { "snareDuck", "6" },
                                   { "mix", "80" } };

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char ch : text + separator)
    {
        if (ch != separator)
            part += ch;
        else if (! part.empty())
            parts.push_back (std::exchange (part, {}));
    }
    return parts;
}

void registerBundle (const std::string& name, const std::string& bundle, const Settings& settings, const std::string& settingsName)
{
    for (const char* signal : { "hits", "noise" })
    {
        const std::string suffix = std::string (signal) == "hits" ? "" : "Noise";
        ambrelo::bench::registerBundleRun (name + "Defaults" + suffix, bundle, signal, {});
        if (! settings.empty())
            ambrelo::bench::registerBundleRun (name + settingsName + suffix, bundle, signal, settings);
    }
}

const bool registered = []
{
    registerBundle ("Kick", AMBRELO_BUNDLE_KICK, kickEveryModuleOn, "EveryModuleOn");

    Settings extra;
    if (const char* set = std::getenv ("AMBRELO_BENCH_SET"))
        for (const auto& item : split (set, ','))
            if (const auto eq = item.find ('='); eq != std::string::npos)
                extra.emplace_back (item.substr (0, eq), item.substr (eq + 1));
    if (const char* bundles = std::getenv ("AMBRELO_BENCH_BUNDLE"))
        for (const auto& path : split (bundles, ':'))
            registerBundle ("Bundle<" + path + ">/", path, extra, "Settings");
    return true;
}();
} // namespace
