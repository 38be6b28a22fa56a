/*
 * Holds recent input in one ring per channel and plays it back late. push writes a block at
 * writePos and moves it on; readDelayed then steps back by the block length plus latency, so it
 * must follow the push of a block of the same length. prepare sizes the rings but leaves latency
 * to be set separately.
 */
#include "dsp/BypassDelay.h"

#include "dsp/Sanitize.h"

#include <algorithm>

namespace ambrelo
{
void BypassDelay::prepare (int latencySamples)
{
    size = (latencySamples > 0 ? latencySamples : 0) + 2 + headRoom;
    for (auto& r : ring)
        r.assign ((size_t) size, 0.0f);
    writePos = 0;
}

void BypassDelay::push (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const int k = numChannels <= 0 ? 1 : std::min ({ buffer.getNumChannels(), 2, numChannels });
    const int n = buffer.getNumSamples();

    for (int c = 0; c < k; ++c)
    {
        const float* src = buffer.getReadPointer (c);
        float* dst = ring[(size_t) c].data();
        // A bypassed track passes on no NaN either. The ring takes the chunk in at most two
        // stretches per lap, wrapping at its end.
        for (int done = 0, pos = writePos; done < n;)
        {
            // With size 16486 and pos 16400, a block of 512 goes in as 86 samples and then 426
            // from index 0.
            const int m = std::min (n - done, size - pos);
            sanitizeRun (src + done, dst + pos, m);
            done += m;
            pos = pos + m >= size ? 0 : pos + m;
        }
    }
    writePos = (int) ((writePos + (long long) n) % size);
}

void BypassDelay::readDelayed (juce::AudioBuffer<float>& buffer, int numChannels) const noexcept
{
    const int n = buffer.getNumSamples();
    const int m = std::min (buffer.getNumChannels(), 2);
    const int k = numChannels > 0 ? std::min (m, numChannels) : 1;

    // The remainder of a negative number is negative in C++, so -412 with size 16486 needs the
    // correction to 16074.
    auto wrap = [this] (long long i) { i %= size; return (int) (i < 0 ? i + size : i); };
    const int start = wrap ((long long) writePos - n);

    for (int c = 0; c < m; ++c)
    {
        const float* src = ring[(size_t) (c < k ? c : 0)].data();
        float* dst = buffer.getWritePointer (c);
        int index = wrap ((long long) start - latency);
        for (int j = 0; j < n; ++j)
        {
            dst[j] = src[index];
            if (++index >= size)
                index = 0;
        }
    }
    for (int c = 2; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, n);
}
} // namespace ambrelo
