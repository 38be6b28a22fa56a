#pragma once

#include <cstddef>
#include <vector>

namespace ambrelo
{
/** Plain integer sample delay, used wherever a path must stay in time with a longer one. */
struct DelayLine
{
    std::vector<float> buffer;
    int writePos = 0;
    int delay = 0;

    /** Sizes the line for maxDelay samples (the only call that allocates) and sets that delay. */
    void setSize (int maxDelay);
    void clear() noexcept;

    /** Writes before it reads, so a delay of 0 returns x itself. */
    float process (float x) noexcept
    {
        const int size = (int) buffer.size();
        buffer[(std::size_t) writePos] = x;
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        if (++writePos >= size)
            writePos = 0;
        return buffer[(std::size_t) readPos];
    }

    /** process on each of n inputs in turn (in and out may be the same): the same outputs and
        state, in copies of up to a delay's length (no sample of such a stretch reads one written
        within it). */
    void processRun (const float* in, float* out, int n) noexcept;
};
} // namespace ambrelo
