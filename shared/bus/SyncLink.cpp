#include "bus/SyncLink.h"

#include "dsp/Sanitize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace virveli
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

/** "low,high" replaces the band's edges; any other number of comma-separated fields leaves it. */
void overrideBand (SyncBand& band)
{
    const char* text = std::getenv ("AMBRELO_SYNC_BAND");
    if (text == nullptr)
        return;
    const char* comma = std::strchr (text, ',');
    if (comma == nullptr || std::strchr (comma + 1, ',') != nullptr)
        return;
    band.lowHz = juce::String (text, (size_t) (comma - text)).getFloatValue();
    band.highHz = juce::String (comma + 1).getFloatValue();
}

std::int64_t offsetPosition (std::int64_t pos, std::int64_t delta) noexcept
{
    return (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) delta);
}
} // namespace

SyncLink::SyncLink()
{
    bus = ambrelo::vayla();
    if (bus != nullptr)
        ownerId = ambrelo::newOwnerId (*bus);
}

SyncLink::~SyncLink()
{
    releaseRecords();
    analyser.stopThread (2000);
}

void SyncLink::prepare (double sr, int maximumBlockSize, int lookbackSamples, int newSyncIndex, SyncBand newBand,
                        float maxLagMs)
{
    sampleRate = sr;
    syncIndex = std::clamp (newSyncIndex, 0, ambrelo::Vayla::numStreams - 1);
    maxLag = std::max (1, juce::roundToInt (maxLagMs * 0.001 * sr));
    lookback = std::max (0, lookbackSamples);

    overrideBand (newBand);
    if (const char* channel = std::getenv ("AMBRELO_SYNC_KANAVA"))
        channelIndex = std::atoi (channel);

    for (auto& d : delays)
        d.prepare (sr, maxLag);
    ownDelayLine.setSize (lookback);
    refBuffer.assign ((size_t) std::max (1, maximumBlockSize), 0.0f);
    ownBuffer.assign ((size_t) std::max (1, maximumBlockSize), 0.0f);
    band = newBand;

    analyser.prepare (sr, maxLag, band);

    isReference.store (false, relaxed);
}

void SyncLink::setTargets (int delay, float gain) noexcept
{
    for (auto& d : delays)
        d.setTarget (delay, gain);
}

void SyncLink::processBlock (bool syncOn, std::int64_t pos, int n, const float* const* channels,
                             int numChannels) noexcept
{
    syncActive.store (syncOn, relaxed);
    const int capacity = (int) ownBuffer.size();
    if (capacity == 0 || n <= 0)
        return;
    if (channels == nullptr)
        numChannels = 0;

    // A host block longer than prepared is taken in prepared-size pieces.
    for (int done = 0; done < n;)
    {
        const int length = std::min (capacity, n - done);
        processChunk (syncOn, offsetPosition (pos, done), done, length, channels, numChannels);
        done += length;
    }
}

void SyncLink::processChunk (bool syncOn, std::int64_t pos, int offset, int n, const float* const* channels,
                             int numChannels) noexcept
{
    // Channel by channel rather than sample by sample: the same sums, in loops that vectorise.
    float* own = ownBuffer.data();
    if (channelIndex >= 0 && channelIndex < numChannels)
    {
        std::copy_n (channels[channelIndex] + offset, n, own);
    }
    else if (numChannels <= 0)
    {
        std::fill_n (own, n, 0.0f);
    }
    else
    {
        std::copy_n (channels[0] + offset, n, own);
        for (int c = 1; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                own[i] += channels[c][offset + i];
        if (numChannels > 1)
            for (int i = 0; i < n; ++i)
                own[i] /= (float) numChannels;
    }
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        // A NaN pushed into the analyser would poison its floors for good.
        own[i] = ambrelo::sanitize (own[i]);
        peak = std::max (peak, std::abs (own[i]));
    }

    auto* records = bus != nullptr ? bus->streams : nullptr;

    if (syncIndex != referenceIndex && records != nullptr)
    {
        const bool claimed = records[syncIndex].claim (ownerId);
        ownClaimed.store (claimed, relaxed);
        if (claimed)
            records[syncIndex].write (pos, ownBuffer.data(), n, peak);
    }

    if (! syncOn)
    {
        if (isReference.load (relaxed))
        {
            if (records != nullptr)
                records[referenceIndex].release (ownerId);
            isReference.store (false, relaxed);
        }
        setTargets (maxLag, 1.0f);
        analyser.state.store (SyncAnalyser::idle, relaxed);
        refOk.store (false, relaxed);
        return;
    }

    if (syncIndex == referenceIndex)
        isReference.store (records != nullptr && records[referenceIndex].claim (ownerId), relaxed);

    if (isReference.load (relaxed))
    {
        records[referenceIndex].write (pos, ownBuffer.data(), n, peak);
        setTargets (maxLag, 1.0f);
        analyser.state.store (SyncAnalyser::reference, relaxed);
        return;
    }

    const bool ok = records != nullptr
                    && records[referenceIndex].read (offsetPosition (pos, -(std::int64_t) lookback), refBuffer.data(),
                                                     n, refCursor, sampleRate);
    refOk.store (ok, relaxed);
    // The reference is read lookback samples back; the own signal is held back as far to pair with it.
    for (int i = 0; i < n; ++i)
        ownBuffer[(size_t) i] = ownDelayLine.process (ownBuffer[(size_t) i]);
    // A lock restored from a saved project stands while the reference is not there yet (the
    // Snare may process after this instance, or start later): it is what keeps the project in time.
    if (ok)
    {
        restoredLockPending.store (false, relaxed);
        analyser.push (ownBuffer.data(), refBuffer.data(), n);
    }
    else if (! restoredLockPending.load (relaxed))
    {
        analyser.state.store (SyncAnalyser::idle, relaxed);
    }

    if (analyser.state.load (relaxed) == SyncAnalyser::locked)
    {
        const int measured = std::clamp (analyser.lag.load (relaxed), -maxLag, maxLag);
        const bool inverted = analyser.polarity.load (relaxed) < 0.0f;
        if (band.applyPolarity)
            setTargets (maxLag - measured, inverted ? -1.0f : 1.0f);
        else if (inverted == flippedDownstream)
            setTargets (maxLag - measured, 1.0f); // the polarity agrees once the owner's own flip is done
        else
            setTargets (maxLag, 1.0f); // this plug-in never flips: a lock against its polarity is not applied
    }
}

void SyncLink::restoreLock (double lagAt48k, float lockPolarity) noexcept
{
    // A damaged project's lag that is no number restores no lock; a finite one is clamped before it
    // is rounded, so it never wraps round the int range.
    if (! std::isfinite (lagAt48k))
        return;
    const double scaled = lagAt48k * sampleRate / 48000.0;
    if (std::isnan (scaled))
        return;
    const int lag = juce::roundToInt (std::clamp (scaled, (double) -maxLag, (double) maxLag));
    analyser.lag.store (lag, relaxed);
    analyser.polarity.store (lockPolarity < 0.0f ? -1.0f : 1.0f, relaxed);
    analyser.state.store (SyncAnalyser::locked, relaxed);
    restoredLockPending.store (true, relaxed);
}

void SyncLink::release() noexcept
{
    releaseRecords();
    analyser.stopThread (2000);
}

void SyncLink::releaseRecords() noexcept
{
    if (bus != nullptr)
    {
        if (isReference.load (relaxed))
            bus->streams[referenceIndex].release (ownerId);
        if (ownClaimed.load (relaxed))
            bus->streams[syncIndex].release (ownerId);
    }
    isReference.store (false, relaxed);
    ownClaimed.store (false, relaxed);
}
} // namespace virveli
