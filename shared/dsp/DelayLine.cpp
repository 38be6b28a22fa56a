#include "dsp/DelayLine.h"

#include <algorithm>
#include <cstdint>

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
    const auto at = [] (const float* p) { return reinterpret_cast<std::uintptr_t> (p); };
    const bool apart = at (out + n) <= at (in) || at (in + n) <= at (out);
    // Only the copy through held is bounded by its size: the other two orders take a delay's
    // length at a time, so fewer and longer copies.
    const bool direct = apart || size - delay >= std::min (delay, n);
    for (int start = 0; start < n;)
    {
        const int m = direct ? std::min (delay, n - start) : std::min ({ piece, delay, n - start });
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        const auto read = [&]
        {
            const int firstRead = std::min (m, size - readPos);
            std::copy_n (buffer.data() + readPos, firstRead, out + start);
            if (m > firstRead)
                std::copy_n (buffer.data(), m - firstRead, out + start + firstRead);
        };
        const auto write = [&] (const float* from)
        {
            const int firstWrite = std::min (m, size - writePos);
            std::copy_n (from, firstWrite, buffer.data() + writePos);
            if (m > firstWrite)
                std::copy_n (from + firstWrite, m - firstWrite, buffer.data());
        };
        // Every read wants a sample older than every write of the piece (m <= delay), so the
        // reads come first. In place, the inputs would be overwritten by then: they go into the
        // line first where the piece's writes lie clear of its reads, and through a copy where
        // they do not.
        if (apart)
        {
            read();
            write (in + start);
        }
        else if (direct)
        {
            write (in + start);
            read();
        }
        else
        {
            std::copy_n (in + start, m, held);
            read();
            write (held);
        }
        writePos += m;
        if (writePos >= size)
            writePos -= size;
        start += m;
    }
}
} // namespace ambrelo
