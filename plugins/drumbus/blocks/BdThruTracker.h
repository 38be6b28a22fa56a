#pragma once

#include "bus/StreamRecord.h"
#include "bus/SyncAnalyser.h"
#include "dsp/DelayLine.h"
#include "dsp/IirPair.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace ambrelo
{
struct Vayla;

/** "BD Thru": keeps the kick out of the Drum Bus processing. The Kick plug-in of the same process
    publishes its output on bus record 5; the tracker reads it, finds where the kick sits in time
    inside the bus (coarsely on the analysis thread, finely among 13 lags around that on the audio
    thread), estimates its level with a least-squares gain in a band around 150 Hz and subtracts
    the estimate while a gate with hysteresis says the kick explains the bus band well. The owner
    adds the same estimate back after its processing. The bus is delayed by 2560 samples so that
    kick samples from both sides of every bus sample are at hand. */
struct BdThruTracker
{
    /** The bus delay: the latency BD Thru adds once used. */
    static constexpr int busDelaySamples = 2560;
    /** How far behind the chunk position the stream is read, so the Kick has written the block. */
    static constexpr int readBehind = 1024;
    static constexpr int ringSize = 0x4000;
    static constexpr int ringMask = ringSize - 1;
    /** The most negative lag whose kick sample is already in the ring: the stream is read
        readBehind samples back while the bus is delayed by busDelaySamples. */
    static constexpr int lowestLag = readBehind - busDelaySamples;
    static constexpr int fineSpan = 6; // the fine search looks 6 samples either way
    static constexpr int kickRecord = 5;
    /** A stream whose last write is this old counts as gone. */
    static constexpr std::int64_t staleMs = 1500;

    enum State
    {
        noKick = 0,
        kickPresent = 1,
        removing = 2
    };

    virveli::SyncAnalyser analyser; // first: stopped last
    IirPair busBand;
    IirPair kickBand; // only its channel-0 filter is used
    std::array<DelayLine, 2> busDelay;
    std::array<DelayLine, 2> kickDelay; // the estimate delayed by the owner's look-ahead, for re-insertion
    std::vector<float> kickRing = std::vector<float> (ringSize, 0.0f);
    std::vector<float> readBuffer = std::vector<float> (1, 0.0f);
    std::array<float, 2 * fineSpan + 1> corr {};
    std::int32_t counter = 0;
    std::int32_t lag = 0;
    std::int32_t delay = busDelaySamples;
    std::int64_t blockPos = 0;
    float xcorr[2] {};
    float residualPower[2] {};
    float busPower[2] {};
    float gain[2] {};
    float kickEstimate[2] {};
    float kickPower = 0.0f;
    float kickBandSample = 0.0f;
    float slowCoef = 0.0f;
    float gateCoef = 0.0f;
    float gateGain = 0.0f;
    float amount = 0.0f;
    bool alive = false;
    bool gateOpen = false;
    double sampleRate = 48000.0;
    ReadCursor cursor;
    /** For the editor: State. */
    std::atomic<std::int32_t> state { noKick };
    /** For the editor: the bus band's residual after removal in dB, 0 when not tracking. */
    std::atomic<float> residualDb { 0.0f };

    /** The bus the stream is read from; the process's own unless a test gives another. */
    Vayla* bus = nullptr;

    BdThruTracker();

    /** Where the host prepares (never from the audio path): sizes every buffer, stops the
        analysis thread, sets it up for the kick and starts it again, then resets. */
    void prepare (double sampleRate, int maxBlock, int lookahead);
    /** Filters, delays, ring, products and gate back to rest; the analyser keeps its results. */
    void reset() noexcept;

    /** Once per chunk before its samples: the share (0, 0.5 or 1), the chunk's bus position. */
    void readKickStream (float share, std::int64_t chunkPos, int numSamples) noexcept;

    /** One sample of one channel, channel 0 first: the bus delayed by 2560 samples minus the
        kick estimate. */
    float process (int channel, float x, int sampleIndex) noexcept;

    /** Before BD Thru is first used: keeps the bus delay filled with recent input. */
    void feedDelay (int channel, float x) noexcept { busDelay[(size_t) channel].process (x); }

    /** The channel's present kick estimate, delayed by the owner's look-ahead. */
    float reinsert (int channel) noexcept { return kickDelay[(size_t) channel].process (kickEstimate[channel]); }

    /** The kick ring entry of an absolute position. */
    float ringAt (std::int64_t pos) const noexcept
    {
        return kickRing[(size_t) ((std::uint64_t) pos & (std::uint64_t) ringMask)];
    }

private:
    void chooseFineLag (int analyserLag) noexcept;
};
} // namespace ambrelo
