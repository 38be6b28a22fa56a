/*
 * Brackets a strip's processing of one chunk: channels are settled and the input gain applied
 * before the chain, the output is sanitized and metered after it. The count prepareChannels
 * returns is the ch that the gain and output steps loop over. Peaks gather in the processor's
 * atomic meters, which raiseMeter only ever lifts.
 */
#include "frame/ChannelStrip.h"

#include "bus/Vayla.h"
#include "dsp/Sanitize.h"

#include <cmath>

namespace ambrelo::strip
{
int prepareChannels (FrameProcessor& processor, juce::AudioBuffer<float>& chunk)
{
    const int n = chunk.getNumSamples();
    const int r = std::min (2, processor.getTotalNumInputChannels());
    const int o = std::min (2, processor.getTotalNumOutputChannels());
    const int m = std::max (r, o);
    const int ch = std::max (1, m > 0 ? std::min (chunk.getNumChannels(), m) : 1);
    // With one input and two outputs, r = 1 and ch = 2, so channel 1 becomes a copy of channel 0.
    for (int c = std::max (1, r); c < ch; ++c)
        chunk.copyFrom (c, 0, chunk, 0, 0, n);
    for (int c = ch; c < chunk.getNumChannels(); ++c)
        chunk.clear (c, 0, n);
    return ch;
}

void applyInputGain (FrameProcessor& p, float* const* x, int ch, int n, juce::SmoothedValue<float>& inputGain,
                     bool wasClear)
{
    // Read before skip moves the smoother on n samples: this chunk's g1 is the next one's g0, so
    // the gain has no step between chunks.
    const float g0 = inputGain.getCurrentValue();
    inputGain.skip (n);
    const float g1 = inputGain.getCurrentValue();
    for (int c = 0; c < ch; ++c)
    {
        float peak = sanitizeGainRamp (x[c], n, g0, g1);
        if (wasClear)
            peak = 0.0f;
        FrameProcessor::raiseMeter (p.inMeter[(size_t) c], peak);
        FrameProcessor::raiseMeter (p.inputPeak, peak);
    }
    if (ch == 1)
        p.inMeter[1].exchange (p.inMeter[0].load());
}

std::int64_t chunkPosition (FrameProcessor& processor, int offset, int n)
{
    // A missing playhead, position or sample time each falls through to the shared clock.
    if (auto* playHead = processor.getPlayHead())
        if (const auto position = playHead->getPosition())
            if (const auto time = position->getTimeInSamples())
                return offsetPosition (*time, offset);
    auto* bus = vayla();
    return bus != nullptr ? advanceSharedClock (*bus, n) : 0;
}

void finishOutput (FrameProcessor& p, juce::AudioBuffer<float>& chunk, int ch, int n)
{
    for (int c = 0; c < ch; ++c)
    {
        const float peak = sanitizeRun (chunk.getWritePointer (c), n);
        FrameProcessor::raiseMeter (p.outMeter[(size_t) c], peak);
    }
    if (ch == 1)
        p.outMeter[1].exchange (p.outMeter[0].load());
}

float dbToGain (float db) noexcept
{
    // -20 dB gives 10^-1 = 0.1; NaN fails the comparison and gives 0.
    return db > -100.0f ? std::pow (10.0f, db / 20.0f) : 0.0f;
}
} // namespace ambrelo::strip
