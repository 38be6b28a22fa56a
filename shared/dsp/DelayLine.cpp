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
void DelayLine::processRun (const float* in, float* out, int n) noexcept
{
    const int size = (int) buffer.size();
    if (delay == 0 && size > 0)
    {
        // Each sample is read back as it is written: the line takes the inputs in, wrapping at
        // its end, and out is in.
        for (int start = 0; start < n;)
        {
            const int m = std::min (n - start, size - writePos);
            std::copy_n (in + start, m, buffer.data() + writePos);
            writePos = writePos + m >= size ? 0 : writePos + m;
            start += m;
        }
        if (out != in)
            std::copy_n (in, n, out);
        return;
    }
    if (delay <= 0 || delay >= size)
    {
        for (int i = 0; i < n; ++i)
            out[i] = process (in[i]);
        return;
    }
    constexpr int piece = 128;
    float held[piece];
    for (int start = 0; start < n;)
    {
        const int m = std::min ({ piece, delay, n - start });
        // The inputs first (out may be in), then the reads, then the writes.
        std::copy_n (in + start, m, held);
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        const int firstRead = std::min (m, size - readPos);
        std::copy_n (buffer.data() + readPos, firstRead, out + start);
        std::copy_n (buffer.data(), m - firstRead, out + start + firstRead);
        const int firstWrite = std::min (m, size - writePos);
        std::copy_n (held, firstWrite, buffer.data() + writePos);
        std::copy_n (held + firstWrite, m - firstWrite, buffer.data());
        writePos += m;
        if (writePos >= size)
            writePos -= size;
        start += m;
    }
}
} // namespace ambrelo
