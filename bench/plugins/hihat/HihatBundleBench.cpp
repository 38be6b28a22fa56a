// The Hihat + Cymbal's bundle at its defaults and with every module on, on noise at -12 dBFS:
// every band of the cymbal's chain busy.
#include "BundleBench.h"

namespace
{
const bool registered = []
{
    using ambrelo::bench::registerBundleRun;
    registerBundleRun ("HihatDefaults", AMBRELO_BUNDLE_HIHAT, "noise:-12", {});
    registerBundleRun ("HihatEveryModuleOn", AMBRELO_BUNDLE_HIHAT, "noise:-12",
                       { { "gritOn", "1" }, { "drive", "50" }, { "open", "30" }, { "nevada", "100" }, { "mix", "80" } });
    return true;
}();
} // namespace
