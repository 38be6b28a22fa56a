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

void CrossfadeDelay::processRun (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i < n && (fadeRemaining >= 1 || buffer.empty()); ++i)
        out[i] = process (in[i]);
    if (i >= n)
        return;
    // Past the fade: write, then read the new tap, as process does, with both positions held.
    const int size = (int) buffer.size();
    float* line = buffer.data();
    const float gain = newGain;
    int w = writePos;
    int r = w - newDelay < 0 ? w - newDelay + size : w - newDelay;
    const int lag = newDelay;
    if (lag >= 8)
    {
        // Stretches of up to the lag and up to the line's rest beyond it, wrapping neither
        // position: no sample of a stretch reads one written within it, before or after it, so
        // its input goes into the line and then its output comes out (in may be out), each value
        // as the loop below gives it.
        while (i < n)
        {
            const int m = std::min ({ n - i, lag, size - lag, size - w, size - r });
            std::copy (in + i, in + i + m, line + w);
            for (int j = 0; j < m; ++j)
                out[i + j] = line[r + j] * gain;
            i += m;
            w = w + m >= size ? 0 : w + m;
            r = r + m >= size ? 0 : r + m;
        }
    }
    for (; i < n; ++i)
    {
        line[w] = in[i];
        out[i] = line[r] * gain;
        if (++w >= size)
            w = 0;
        if (++r >= size)
            r = 0;
    }
    writePos = w;
}
} // namespace ambrelo
