#pragma once

#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"

#include <algorithm>
#include <vector>

namespace ambrelo
{
/** Recognises blast beats and fast double-kick runs (three successive kick intervals all under
    95 ms) and, while they last, shortens the low tail after each hit so fast hits do not smear
    into a drone. Detection runs early in the chain over a whole chunk, the tail cut late; the
    marks carry each hit, its tail coefficient and the end of a blast to the very sample where
    detection found them, so the cut neither starts nor ends early whatever the chunk size. */
struct BlastDetector
{
    static constexpr int maxSinceHit = 1 << 30;
    /** The tail falls by 16 dB over the longest recent interval, less the 20 ms hold. */
    static constexpr double tailFall = 0.15849;
    static constexpr float tailFloor = 0.1f;
    /** hitMarks values: a blast hit (restart the hold, take its tail coefficient), a blast's end. */
    static constexpr char markHit = 1;
    static constexpr char markEnd = 2;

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
    std::vector<char> hitMarks;    // one mark per sample of the chunk
    std::vector<float> markCoefs;  // the tail coefficient of each marked hit
    /** The blast state as of the sample the cut has reached (active runs ahead by up to a chunk). */
    bool cutActive = false;
    float cutCoef = 1.0f;

    /** maxBlock: the longest chunk (sizes the marks; allocates). */
    void prepare (double sr, int maxBlock);
    void reset() noexcept;

    /** Per sample, early in the chain. */
    void detect (float* const* channels, int numChannels, int i) noexcept;
    /** The same from peaks a chain computed once for all its detectors: the peak over the
        channels and the peak through a blast key designed like this one's. */
    void detect (float peak, float blastPeak, int i) noexcept;
    /** That, with the detector following blastLeader on the blast side (see
        HitDetector::processFollowing); blastLeader must be in blast mode. */
    void detect (float peak, float blastPeak, int i, const HitDetector& blastLeader) noexcept
    {
        const float v = detector.processFollowing (std::max (peak, 3.0f * blastPeak), blastLeader);
        // Inline for the usual sample: no hit, and no blast that times out here (onVelocity's
        // count alone).
        const int since = std::min (sinceHit + 1, maxSinceHit);
        if (v < 0.0f && ! (active && since > timeout))
            sinceHit = since;
        else
            onVelocity (v, i);
    }
    /** Per sample, late in the chain: the low-tail cut. */
    void apply (float* const* channels, int numChannels, int i) noexcept;
    /** apply on samples 0 .. n - 1, its state in locals. */
    void applyRange (float* const* channels, int numChannels, int n) noexcept;

    void snapToZero() noexcept { blastKey.snapToZero(); }

private:
    void onVelocity (float v, int i) noexcept;
    void mark (int i, char what) noexcept;
};
} // namespace ambrelo
