#pragma once

#include "bus/StreamRecord.h"
#include "dsp/DelayLine.h"
#include "dsp/SatListenMix.h"
#include "dsp/SatelliteCanceller.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ambrelo
{
struct Vayla;

/** The satellite front end of a drum channel: reads the linked satellite slot a look-back behind
    the chunk, delays the own signal by the same look-back, cancels the satellite's bleed out of it
    and keeps the removed estimate for the "Listen" monitor. The canceller's hop makes the cleaned
    signal 256 samples late; the estimate is taken against an equally delayed own signal. */
struct SatelliteInput
{
    std::array<SatelliteCanceller, 2> satCanceller;
    std::array<DelayLine, 2> satOwnDelay, satAlignDelay;
    juce::AudioBuffer<float> satBuffer, bleedEstimate;
    SatListenMix satListen;
    ReadCursor satCursor;
    int lookback = 1024;
    /** The slot read this chunk, 0..7; the editor's satellite lamp shows it. */
    std::atomic<int> satSlotIndex { 0 };

    /** Sizes everything for the rate and block (allocates); lookback = max(1024, maxBlock). */
    void prepare (double sampleRate, int maxBlock);

    /** Per chunk: reads n samples of the slot (satSlot 1..8) at pos - lookback when on; the
        cancellers' amount from satAmount in percent (0 when off). */
    void read (Vayla* bus, bool satOn, float satSlot, float satAmount, std::int64_t pos, int n,
               double sampleRate) noexcept;

    /** One own sample of channel c at chunk index i: returns it cleaned (and 256 + lookback
        samples late), and notes the removed estimate. */
    float process (int c, int i, float x) noexcept
    {
        const float own = satOwnDelay[(size_t) c].process (x);
        const float cleaned = satCanceller[(size_t) c].processSample (own, satBuffer.getSample (0, i));
        bleedEstimate.setSample (c, i, satAlignDelay[(size_t) c].process (own) - cleaned);
        return cleaned;
    }

    /** process on channel c's samples x[0..n), chunk indices start .. start + n - 1, in place:
        each stage over the run in turn (none feeds back into another). */
    void processRun (int c, int start, float* x, int n) noexcept;

    /** Per chunk, at the end: crossfades the output to the satellite ("Sat", listen 1) or the
        removed bleed ("Bleed", listen 2) while satOn. */
    void monitor (juce::AudioBuffer<float>& out, bool satOn, int listen, int ch, int n) noexcept;
};
} // namespace ambrelo
