#pragma once

#include "dsp/IirPair.h"

#include <array>
#include <atomic>

namespace ambrelo
{
/** The Snare's fixed-topology EQ: a 60 Hz high-pass (run twice), the America lift, the Body peak,
    the Florida box cut (four peak cuts following one frequency and one depth, plus a low shelf
    that gives the fundamental back what the two wide upper cuts take from it), the Crack peak and
    the Air shelf. Designed from twelve values at once, straight into the processor's eleven pairs
    (no coefficient object is made, so a redesign on the audio thread allocates nothing and keeps
    the filter states). */
struct SnareEqCascade
{
    /** america, lowFreq, lowGain, florFreq, florDepth, florSteep, florTail, hiFreq, hiWidth,
        hiGain, shelfFreq, shelfGain: compared byte for byte to decide on a redesign. */
    using Snapshot = std::array<float, 12>;

    static constexpr int numPairs = 11;
    using Pairs = std::array<IirPair, numPairs>;

    // Pair indices, in cascade order.
    static constexpr int highPassA = 0, highPassB = 1, americaPeak = 2, bodyPeak = 3, floridaCut1 = 4,
                         floridaCut2 = 5, floridaCut3 = 6, floridaCut4 = 7, floridaShelf = 8, crackPeak = 9,
                         airShelf = 10;

    /** Reads the twelve parameters, in snapshot order. */
    static Snapshot snapshot (const std::array<const std::atomic<float>*, 12>& values) noexcept;

    /** Designs all ten coefficient sets for the rate into the pairs (both high-pass pairs get the
        same set). */
    static void design (const Snapshot& s, double sampleRate, Pairs& pairs) noexcept;

    /** Gain of the Florida loudness shelf: the inverse of what the two upper cuts take at the body
        frequency, held to 1..8. Needs the upper cuts designed. */
    static float floridaShelfGain (const Snapshot& s, double sampleRate, const Pairs& pairs) noexcept;
};
} // namespace ambrelo
