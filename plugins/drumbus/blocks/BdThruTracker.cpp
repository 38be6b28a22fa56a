/*
 * Finds where a published kick stream sits inside the delayed bus and subtracts a scaled copy of
 * it. Once per chunk readKickStream copies the stream into a ring indexed by absolute position.
 * process then runs sample by sample, channel 0 first, because channel 0 updates the lag search,
 * the band-filtered kick and the gate that channel 1 reuses. The analyser supplies a coarse lag
 * and running correlations refine it. The subtracted amount stays in kickEstimate, so the owner
 * must call reinsert before the next sample overwrites it.
 */
#include "blocks/BdThruTracker.h"

#include "bus/SharedBlock.h"
#include "bus/Vayla.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
constexpr float bandHz = 150.0f;
constexpr float bandQ = 0.35f;

template <typename T>
T loadShared (T& field) noexcept
{
    // The record's fields are plain values that others may write meanwhile. The atomic_ref
    // prevents a torn read, but relaxed order says nothing about when neighbouring fields were
    // written.
    return std::atomic_ref<T> (field).load (std::memory_order_relaxed);
}

std::int64_t offsetPos (std::int64_t pos, std::int64_t delta) noexcept
{
    // Unsigned addition wraps where signed overflow would be undefined, and the ring mask accepts
    // the result: position -1 maps to entry 16383.
    return (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) delta);
}
} // namespace

BdThruTracker::BdThruTracker()
{
    bus = vayla();
}

void BdThruTracker::prepare (double sr, int maxBlock, int lookahead)
{
    sampleRate = sr;
    delay = busDelaySamples;
    busBand.setBandPass (sr, bandHz, bandQ);
    kickBand.setBandPass (sr, bandHz, bandQ);
    for (auto& d : busDelay)
        d.setSize (busDelaySamples);
    for (auto& d : kickDelay)
        d.setSize (std::max (0, lookahead));
    kickRing.assign (ringSize, 0.0f);
    // Never empty, and also the limit for one read: readKickStream truncates a chunk longer than
    // maxBlock to this size.
    readBuffer.assign ((size_t) std::max (1, maxBlock), 0.0f);

    analyser.prepare (sr, virveli::analyserConfig::bdThru);

    // One-pole coefficients: the running averages have a time constant of 0.5 s, the gate fade one
    // of 50 ms.
    slowCoef = (float) std::exp (-1.0 / (0.5 * sr));
    gateCoef = (float) std::exp (-1.0 / (0.05 * sr));
    reset();
}

void BdThruTracker::reset() noexcept
{
    busBand.reset();
    kickBand.reset();
    for (auto& d : busDelay)
        d.clear();
    for (auto& d : kickDelay)
        d.clear();
    std::fill (kickRing.begin(), kickRing.end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        xcorr[c] = residualPower[c] = busPower[c] = gain[c] = kickEstimate[c] = 0.0f;
    }
    kickPower = kickBandSample = gateGain = 0.0f;
    corr.fill (0.0f);
    counter = 0;
    lag = 0;
    gateOpen = false;
    alive = false;
    state.store (noKick, std::memory_order_relaxed);
    residualDb.store (0.0f, std::memory_order_relaxed);
}

void BdThruTracker::readKickStream (float share, std::int64_t chunkPos, int numSamples) noexcept
{
    amount = std::clamp (share, 0.0f, 1.0f);
    // process derives each sample's absolute position from this, so it must be set before the
    // chunk's first sample.
    blockPos = chunkPos;
    const int n = std::min (numSamples, (int) readBuffer.size());
    const auto start = offsetPos (blockPos, -readBehind);

    bool ok = false;
    alive = false;
    if (bus != nullptr && n > 0)
    {
        auto& record = bus->streams[kickRecord];
        ok = record.read (start, readBuffer.data(), n, cursor, sampleRate);
        // A successful read is not enough: the record also needs an owner, a peak above 1e-5 (-100
        // dB) and a recent write, so a silent kick counts as absent.
        alive = ok && loadShared (record.ownerId) != 0 && loadShared (record.peak) > 1.0e-5f && record.isFresh (staleMs);
    }
    // The ring takes whatever was read, live or not; a failed read leaves zeros.
    for (int k = 0; k < n; ++k)
        kickRing[(size_t) ((std::uint64_t) offsetPos (start, k) & (std::uint64_t) ringMask)] = ok ? readBuffer[(size_t) k] : 0.0f;

    if (! alive)
    {
        // Forcing idle drops the lock, so process stops tracking until the analyser locks again on
        // a live stream.
        analyser.state.store (virveli::SyncAnalyser::idle, std::memory_order_relaxed);
        state.store (noKick, std::memory_order_relaxed);
    }
    else if (analyser.state.load (std::memory_order_relaxed) == virveli::SyncAnalyser::locked)
    {
        lag = std::max (lowestLag, analyser.lag.load (std::memory_order_relaxed));
    }
}

// Picks the strongest of the running correlations; entry i stands for lag analyserLag + i - 6.
// With analyserLag at -1534, first is 4, so the search starts at lag -1536, the lowest allowed. If
// no entry qualifies, the offset stays 0 and only the clamp applies.
void BdThruTracker::chooseFineLag (int analyserLag) noexcept
{
    // Only lags whose kick samples are already in the ring take part.
    const int first = std::max (0, lowestLag - analyserLag + fineSpan);
    float best = -1.0f;
    int offset = 0;
    for (int i = first; i < (int) corr.size(); ++i)
        if (corr[(size_t) i] > best)
        {
            best = corr[(size_t) i];
            offset = i - fineSpan;
        }
    lag = std::max (lowestLag, analyserLag + offset);
}

float BdThruTracker::process (int channel, float x, int sampleIndex) noexcept
{
    const auto c = (size_t) channel;
    const float d = busDelay[c].process (x);
    // The sample leaving the bus delay is 2560 samples old. With blockPos 10000 and index 0, p is
    // 7440; lag -1536 then reads 8976, which is 10000 - 1024, the newest kick sample available for
    // that index.
    const auto p = offsetPos (blockPos, (std::int64_t) sampleIndex - delay);
    const int analyserState = analyser.state.load (std::memory_order_relaxed);
    const bool locked = analyserState == virveli::SyncAnalyser::locked;
    // The kick at the working lag, taken before this sample's fine choice can move it.
    const float k = ringAt (offsetPos (p, -(std::int64_t) lag));

    if (channel == 0)
    {
        if (alive && amount > 0.0f)
        {
            // The analyser gets the kick without any lag applied, so the lag it reports is
            // absolute and not relative to the present choice.
            const float k0 = ringAt (p);
            analyser.push (&d, &k0, 1); // a full FIFO drops the pair
        }
        if (locked)
        {
            const int analyserLag = analyser.lag.load (std::memory_order_relaxed);
            const int first = std::max (0, lowestLag - analyserLag + fineSpan);
            for (int i = first; i < (int) corr.size(); ++i)
            {
                // Each candidate lag keeps its own decaying average of bus times kick, on channel
                // 0 alone, which gives both channels one common lag.
                const float product = d * ringAt (offsetPos (p, -(std::int64_t) (analyserLag + i - fineSpan)));
                corr[(size_t) i] = (1.0f - slowCoef) * product + slowCoef * corr[(size_t) i];
            }
            // The fine choice is renewed every 0.1 s of locked time, 4800 samples at 48 kHz.
            if (++counter >= (int) (0.1 * sampleRate))
            {
                counter = 0;
                chooseFineLag (analyserLag);
            }
        }
        // Channel 1 reuses this band sample and power, so channel 0 has to be processed first.
        kickBandSample = kickBand.processSample (0, k);
        kickPower = (1.0f - slowCoef) * kickBandSample * kickBandSample + slowCoef * kickPower;
    }

    const float b = busBand.processSample (channel, d);
    xcorr[c] = (1.0f - slowCoef) * b * kickBandSample + slowCoef * xcorr[c];

    const bool tracking = locked && alive;
    float g = 0.0f;
    // The power floor keeps the division below from blowing up while the kick is silent.
    if (tracking && kickPower > 1.0e-9f)
    {
        // Least-squares gain: mean of bus times kick over mean of kick squared. A bus band holding
        // the kick at half level gives 0.5. Negative ratios become 0, and 4 (about +12 dB) is the
        // upper limit.
        const float ratio = xcorr[c] / kickPower;
        g = ratio >= 0.0f ? std::min (4.0f, ratio) : 0.0f;
    }
    gain[c] = g;
    const float residual = b - g * kickBandSample;
    residualPower[c] = (1.0f - slowCoef) * residual * residual + slowCoef * residualPower[c];
    busPower[c] = (1.0f - slowCoef) * b * b + slowCoef * busPower[c];

    if (channel == 0)
    {
        float target = 0.0f;
        if (tracking)
        {
            // Share of the bus band's power that the kick does not explain. A nearly silent bus
            // counts as 1, or 0 dB, which closes the gate.
            const float r = busPower[0] > 1.0e-9f ? residualPower[0] / busPower[0] : 1.0f;
            const float db = std::max (-100.0f, 20.0f * std::log10 (std::sqrt (std::max (r, 1.0e-9f))));
            residualDb.store (db, std::memory_order_relaxed);
            // Hysteresis: a closed gate opens below -2 dB, and an open one holds until the
            // residual reaches -0.7 dB. A reading of -1.5 dB therefore leaves either state as it
            // is.
            gateOpen = db < (gateOpen ? -0.7f : -2.0f);
            target = gateOpen ? amount : 0.0f;
        }
        else
        {
            residualDb.store (0.0f, std::memory_order_relaxed);
            gateOpen = false;
        }
        gateGain = (gateGain - target) * gateCoef + target;
        state.store (! alive ? noKick : (gateOpen ? removing : kickPresent), std::memory_order_relaxed);
    }

    // The band filters only measure the gain; what is subtracted is the unfiltered kick, scaled by
    // that gain and the gate.
    kickEstimate[c] = k * g * gateGain;
    return d - kickEstimate[c];
}
} // namespace ambrelo
