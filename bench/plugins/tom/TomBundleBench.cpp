// The Tom's bundle at its defaults and with every module on, on drum hits.
#include "BundleBench.h"

namespace
{
const bool registered = []
{
    using ambrelo::bench::registerBundleRun;
    registerBundleRun ("TomDefaults", AMBRELO_BUNDLE_TOM, "hits", {});
    registerBundleRun ("TomEveryModuleOn", AMBRELO_BUNDLE_TOM, "hits",
                       { { "satOn", "1" }, { "revGate", "150" }, { "orgasm", "60" }, { "kanava", "100" }, { "mix", "80" }, { "pan", "30" } });
    return true;
}();
} // namespace
