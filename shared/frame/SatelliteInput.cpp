/*
 * Runs each channel against a satellite signal read from the bus and keeps what was removed for
 * listening. After prepare, each block goes through read, then processRun per channel, then
 * monitor. processRun needs the satBuffer that read filled, and monitor the bleedEstimate that
 * processRun wrote.
 */
#include "frame/SatelliteInput.h"

#include "bus/Vayla.h"
#include "frame/ChannelStrip.h"

#include <algorithm>

namespace ambrelo
{
void SatelliteInput::prepare (double sr, int maxBlock)
{
    // At least one block, so a read starting this far back ends no later than pos when n is within
    // maxBlock.
    lookback = std::max (1024, maxBlock);
    satBuffer.setSize (1, maxBlock);
    bleedEstimate.setSize (2, maxBlock);
    for (size_t c = 0; c < 2; ++c)
    {
        satCanceller[c].prepare (sr);
        satOwnDelay[c].setSize (lookback);
        satAlignDelay[c].setSize (256);
    }
    for (auto* g : { &satListen.sat, &satListen.bleed })
    {
        g->reset ((int) std::floor (0.012 * sr));
        g->setCurrentAndTargetValue (0.0f);
    }
}

void SatelliteInput::read (Vayla* bus, bool satOn, float satSlot, float satAmount, std::int64_t pos, int n,
                           double sampleRate) noexcept
{
    // Slots count from 1: 1 becomes index 0, and anything above 8 stays at 7.
    const int slot = juce::jlimit (0, 7, (int) satSlot - 1);
    satSlotIndex.store (slot, std::memory_order_relaxed);
    // Without this, a switched-off satellite would leave the last block's signal for processRun.
    satBuffer.clear();
    if (satOn && bus != nullptr)
        readSatellite (*bus, slot, strip::offsetPosition (pos, -lookback), satBuffer.getWritePointer (0), n, satCursor,
                       sampleRate);
    const float amount = satOn ? juce::jlimit (0.0f, 1.0f, satAmount / 100.0f) : 0.0f;
    for (auto& c : satCanceller)
        c.amount = amount;
}

void SatelliteInput::processRun (int c, int start, float* x, int n) noexcept
{
    constexpr int piece = 256;
    auto& canceller = satCanceller[(size_t) c];
    const float* sat = satBuffer.getReadPointer (0, start);
    float* estimate = bleedEstimate.getWritePointer (c, start);
    float own[piece], aligned[piece];
    for (int done = 0; done < n; done += piece)
    {
        // Pieces fit the stack arrays: 600 samples run as 256, 256 and 88.
        const int m = std::min (piece, n - done);
        satOwnDelay[(size_t) c].processRun (x + done, own, m);
        satAlignDelay[(size_t) c].processRun (own, aligned, m);
        canceller.processRun (own, sat + done, x + done, m);
        for (int i = 0; i < m; ++i)
            estimate[done + i] = aligned[i] - x[done + i];
    }
}

void SatelliteInput::monitor (juce::AudioBuffer<float>& out, bool satOn, int listen, int ch, int n) noexcept
{
    // At most one target is 1; switching off sends both to 0.
    satListen.sat.setTargetValue (satOn && listen == 1 ? 1.0f : 0.0f);
    satListen.bleed.setTargetValue (satOn && listen == 2 ? 1.0f : 0.0f);
    satListen.process (out, satBuffer, bleedEstimate, ch, n);
}
} // namespace ambrelo
