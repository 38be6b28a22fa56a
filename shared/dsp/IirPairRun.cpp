#include "dsp/IirPairRun.h"

namespace ambrelo
{
// The runs are templates on their length; the lengths the plug-ins use most are compiled here
// once so the shared library checks the header on its own.
template struct IirPairRun<1>;
template struct IirPairRun<2>;
} // namespace ambrelo
