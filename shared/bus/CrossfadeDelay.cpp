#include "bus/CrossfadeDelay.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ambrelo
{
void CrossfadeDelay::prepare (double sampleRate, int maxLag)
{
    buffer.assign ((std::size_t) std::max (4, 2 * maxLag + 4), 0.0f);
    fadeLength = std::max (8, (int) std::lrint (0.01 * sampleRate)); // 10 ms
    fadeRemaining = 0;
    writePos = 0;
    oldDelay = newDelay = std::min (maxLag, (int) buffer.size() - 1);
    oldGain = newGain = 1.0f;
}

void CrossfadeDelay::setTarget (int delay, float gain) noexcept
{
    delay = std::clamp (delay, 0, std::max (0, (int) buffer.size() - 1));
    if (delay == newDelay && std::equal_to<float>() (gain, newGain))
        return;
    oldDelay = newDelay;
    oldGain = newGain;
    newDelay = delay;
    newGain = gain;
    fadeRemaining = fadeLength;
}
} // namespace ambrelo
