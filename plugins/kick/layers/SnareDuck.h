#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/LastValue.h"

#include <xmmintrin.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ambrelo
{
/** Turns down the snare bleed in the kick microphone on every snare hit, keyed by the Snare's
    stream (its samples come from the caller), by cutting four snare bands by up to "snareDuck"
    dB. The kick's own last eight hits are remembered, and nothing is ducked from 15 ms before to
    40 ms after each of them, so the kick's attack stays whole. Positions are absolute samples of
    the chain's timeline. */
struct SnareDuck
{
    static constexpr std::int64_t noHit = -(std::int64_t (1) << 62);

    EnvFollower refFast;
    EnvFollower refSlow;
    EnvFollower duckSmooth; // its value is the depth in dB
    float depthDb = 0.0f;
    float duckDb = 0.0f;
    std::array<IirPair, 4> bands;
    HitDetector ownDetector;
    IirPair ownKey;  // first filter only, on the channel mean
    IirPair ownHigh; // first filter only, on the channel mean
    EnvFollower ownKeyEnv;
    EnvFollower ownHighEnv;
    int confirmDelay = 288;
    std::int64_t pendingHit = -1;
    std::array<std::int64_t, 8> hitTimes { noHit, noHit, noHit, noHit, noHit, noHit, noHit, noHit };
    int ringIndex = 0;
    int before = 0;
    int after = 0;
    int fade = 1;

    /** While no cut sounds every band hears the channel itself, so the four bands of a channel
        run as the four lanes of one register (each lane computes what its band's
        IirPair::processSample computes). While bandsInLanes the lanes hold the bands' state and
        the pairs' own is stale; a cut, snapToZero and reset hand it back. */
    struct BandLanes
    {
        __m128 b0[2], b1[2], b2[2], a1[2], a2[2];
        __m128 s1[2], s2[2];
    };
    BandLanes lanes {};
    bool bandsInLanes = false;
    LastValue lastGain;

    void prepare (double sr);
    void reset() noexcept;

    /** Per chunk: "snareDuck" in dB. */
    void update (float snareDuckDb) noexcept { depthDb = snareDuckDb; }

    /** Per sample at the start of the chain: notes the kick's own hits at pos. */
    void noteOwnHit (float* const* channels, int numChannels, int i, std::int64_t pos) noexcept;
    /** noteOwnHit holding the hit back: the position of a hit confirmed at this sample (noHit
        for none), for addOwnHit once apply reaches the sample. */
    std::int64_t noteOwnHitHeld (float* const* channels, int numChannels, int i, std::int64_t pos) noexcept;
    /** noteOwnHitHeld on samples 0 .. n - 1, sample i at position pos + i: each confirmed hit goes
        to hits as (i, position). The two keys run as two lanes of one register, each lane doing
        what its pair's processSample does. */
    void noteOwnHitsHeld (const float* const* channels, int numChannels, int n, std::int64_t pos,
                          std::vector<std::pair<int, std::int64_t>>& hits) noexcept;
    /** Remembers an own hit at position at (the oldest of the eight goes). */
    void addOwnHit (std::int64_t at) noexcept
    {
        hitTimes[(std::size_t) ringIndex] = at;
        ringIndex = (ringIndex + 1) % (int) hitTimes.size();
    }

    /** Per sample after the EQ. snareSample: the Snare's stream at this sample (0 when it could
        not be read); pos: the position of this audio on the timeline noteOwnHit saw. */
    void apply (float* const* channels, int numChannels, int i, float snareSample, std::int64_t pos) noexcept;

    /** apply on samples 0 .. n - 1 while depthDb is 0 or less (nothing is cut, the own hits'
        guards are not read), the envelopes and the bands' lanes in locals: output and state as
        apply leaves them. snare: the Snare's stream, n samples. */
    void applyWithoutDepth (float* const* channels, int numChannels, int n, const float* snare) noexcept;

    /** The share of the duck allowed at pos: 0 inside an own hit's guard, 1 well away from all,
        with 5 ms fades at the guard's edges. */
    float ownHitWeight (std::int64_t pos) const noexcept;

    void snapToZero() noexcept;

    /** Gives the bands back the state the lanes hold (nothing while they hold none). */
    void lanesToBands() noexcept;

private:
    void bandsToLanes() noexcept;
};
} // namespace ambrelo
