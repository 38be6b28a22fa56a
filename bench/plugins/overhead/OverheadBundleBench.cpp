// The Overhead/Room's bundle in each role, on drum hits.
#include "BundleBench.h"

namespace
{
const bool registered = []
{
    using ambrelo::bench::registerBundleRun;
    registerBundleRun ("OverheadDefaults", AMBRELO_BUNDLE_OVERHEAD, "hits", {});
    // The Room role with the Room preset table's switches and amounts that cost the most.
    registerBundleRun ("OverheadRoomDefaults", AMBRELO_BUNDLE_OVERHEAD, "hits",
                       { { "role", "Room" }, { "gritOn", "1" }, { "drive", "30" }, { "slam", "70" }, { "syncOn", "0" }, { "satSlot", "3" } });
    registerBundleRun ("OverheadEveryModuleOn", AMBRELO_BUNDLE_OVERHEAD, "hits",
                       { { "gritOn", "1" }, { "drive", "60" }, { "steep", "100" }, { "mix", "80" } });
    return true;
}();
} // namespace
