#pragma once

#include "blocks/TomTypeTable.h"
#include "dsp/IirPair.h"

#include <array>

namespace ambrelo
{
/** The Tom's tuned EQ: almost every filter follows the drum's tuning and the tom type. A low cut
    (two identical high-passes), the body peak at the tuning, the two-peak Nevada cut above the
    fundamental with a low shelf that gives back what the cut takes from the fundamental, the
    stick peak, the air shelf and the low-pass that splits the transient shaper's bands. The owner
    runs the filters under its own switches. */
struct TomEq
{
    /** The values the designs follow, as the parameters give them. */
    struct Settings
    {
        float tomType = 1.0f; // raw choice value
        float tune = 110.0f;  // Hz
        float body = 4.0f;    // dB
        float nevadaDepth = 5.0f; // dB
        float nevadaWidth = 55.0f; // %
        float stick = 3.0f;   // dB
        float air = 2.0f;     // dB
    };

    std::array<IirPair, 2> lowCut;
    IirPair bodyPeak;
    std::array<IirPair, 2> nevadaCut;
    IirPair nevadaShelf;
    IirPair stickPeak;
    IirPair airShelf;
    IirPair splitLowPass;

    /** The shelf's gain in effect: 1 / the two cuts' magnitude at the tuning, within 1 .. 8. */
    float nevadaCompensation = 1.0f;
    double sampleRate = 44100.0;

    // What the designs were last made from; prepare sets values that match nothing.
    float lastTune = -1.0f, lastBody = 0.0f, lastDepth = -1.0f, lastWidth = -1.0f, lastStick = -1.0f,
          lastAir = -99.0f;
    int lastType = -1;

    /** Clears every filter state and forgets the designs, so the next update makes them all. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Redesigns, in place, only what a changed value moves. True when the tuning or the tom type
        changed: the owner then retunes whatever else follows the drum. */
    bool update (const Settings& s) noexcept;

    void snapToZero() noexcept;

    /** 20 Hz below 20 Hz, else at most 0.45 times the rate. */
    static float band (double sampleRate, float hz) noexcept;
};
} // namespace ambrelo
