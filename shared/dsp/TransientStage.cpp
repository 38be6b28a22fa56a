#include "dsp/TransientStage.h"

namespace ambrelo
{
void TransientStage::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
        fastA[c] = slowA[c] = fastB[c] = slowB[c] = 0.0;
    useSetA = false;
}
} // namespace ambrelo
