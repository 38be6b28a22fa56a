#pragma once

#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"

#include <vector>

namespace ambrelo
{
/** Recognises blast beats and fast double-kick runs (three successive kick intervals all under
    95 ms) and, while they last, shortens the low tail after each hit so fast hits do not smear
    into a drone. Detection runs early in the chain, the tail cut late; hitMarks carries the hits
    of one chunk from the first pass to the second. */
struct BlastDetector
{
    static constexpr int maxSinceHit = 1 << 30;
    /** The tail falls by 16 dB over the longest recent interval, less the 20 ms hold. */
    static constexpr double tailFall = 0.15849;
    static constexpr float tailFloor = 0.1f;

    HitDetector detector;
    IirPair blastKey;
    float lowState[2] {};
    float lowCoef = 0.0f;
    float tailEnv = 1.0f;
    float tailCoef = 1.0f;
    float mix = 0.0f;
    float fadeStep = 1.0f;
    int holdCounter = 0;
    int minInterval = 0;
    int sinceHit = 0;
    int maxInterval = 0;
    int timeout = 0;
    int intervals[3] {};
    int ringPos = 0;
    int count = 0;
    bool active = false;
    std::vector<char> hitMarks; // one flag per sample of the chunk

    /** maxBlock: the longest chunk (sizes hitMarks; allocates). */
    void prepare (double sr, int maxBlock);
    void reset() noexcept;

    /** Per sample, early in the chain. */
    void detect (float* const* channels, int numChannels, int i) noexcept;
    /** Per sample, late in the chain: the low-tail cut. */
    void apply (float* const* channels, int numChannels, int i) noexcept;

    void snapToZero() noexcept { blastKey.snapToZero(); }
};
} // namespace ambrelo
