#pragma once

#include <vector>

namespace ambrelo
{
/** Sample delay whose delay and gain changes fade linearly from the old tap to the new one, so a
    new alignment or a polarity flip never clicks. */
struct CrossfadeDelay
{
    std::vector<float> buffer;
    int writePos = 0;
    int oldDelay = 0;
    int newDelay = 0;
    int fadeRemaining = 0;
    int fadeLength = 480;
    float oldGain = 1.0f;
    float newGain = 1.0f;

    /** Sizes the line for delays up to 2 * maxLag, resting at maxLag with unit gain. */
    void prepare (double sampleRate, int maxLag);
    /** A repeated target does not restart the fade. */
    void setTarget (int delay, float gain) noexcept;

    float process (float x) noexcept
    {
        const int size = (int) buffer.size();
        if (size == 0)
            return x;
        buffer[(std::size_t) writePos] = x;
        const float a = tap (newDelay, size);
        float y;
        if (fadeRemaining < 1)
        {
            y = a * newGain;
        }
        else
        {
            const float r = (float) fadeRemaining / (float) fadeLength;
            y = a * newGain * (1.0f - r) + tap (oldDelay, size) * oldGain * r;
            --fadeRemaining;
        }
        if (++writePos >= size)
            writePos = 0;
        return y;
    }

    /** process on in[0..n) into out (the same array for in place), sample after sample: a fade
        still running goes sample by sample, the rest reads the new tap at its gain. */
    void processRun (const float* in, float* out, int n) noexcept;

private:
    float tap (int delay, int size) const noexcept
    {
        int readPos = writePos - delay;
        if (readPos < 0)
            readPos += size;
        return buffer[(std::size_t) readPos];
    }
};
} // namespace ambrelo
