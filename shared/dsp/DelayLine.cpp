#include "dsp/DelayLine.h"

#include <algorithm>

namespace ambrelo
{
void DelayLine::setSize (int maxDelay)
{
    buffer.assign ((size_t) std::max (2, maxDelay + 2), 0.0f);
    writePos = 0;
    delay = std::clamp (maxDelay, 0, (int) buffer.size() - 1);
}

void DelayLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writePos = 0;
}
} // namespace ambrelo
