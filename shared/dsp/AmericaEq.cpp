/*
 * Turns one amount in dB into three filter designs chosen by voicing. prepare fixes the rate and
 * voicing that setAmount reads, so it comes first. setAmount compares only the amount, so a new
 * rate or voicing needs prepare again.
 */
#include "dsp/AmericaEq.h"

#include <algorithm>

namespace ambrelo
{
void AmericaEq::prepare (double sr, int voicingMode) noexcept
{
    sampleRate = sr;
    mode = voicingMode;
    lastAmount = -1.0f;
    reset();
}

void AmericaEq::reset() noexcept
{
    for (auto& b : band)
        b.reset();
}

void AmericaEq::snapToZero() noexcept
{
    for (auto& b : band)
        b.snapToZero();
}

void AmericaEq::setAmount (float a) noexcept
{
    // An equal amount returns here, and so does NaN, since both comparisons are then false; the
    // bands keep their last design.
    if (! (a < lastAmount) && ! (a > lastAmount))
        return;

    const double sr = sampleRate;
    // Keeps corners below Nyquist at low rates: at 16 kHz the 9000 Hz shelf is designed at 6400
    // Hz.
    const float lim = (float) (0.4 * sr);
    const auto f = [lim] (float hz) { return std::min (lim, hz); };
    const auto g = [] (float db) { return juce::Decibels::decibelsToGain (db); };

    switch (mode)
    {
        case 1: // Kick
            // For a = 5: +3 dB at 80 Hz, -1.75 dB at 400 Hz, +3.5 dB at 4 kHz.
            band[0].setLowShelf (sr, f (80.0f), 0.7f, g (0.6f * a));
            band[1].setPeak (sr, f (400.0f), 1.2f, g (-0.35f * a));
            band[2].setPeak (sr, f (4000.0f), 0.9f, g (0.7f * a));
            break;
        case 2: // Tom
            band[0].setPeak (sr, f (120.0f), 1.0f, g (0.6f * a));
            band[1].setPeak (sr, f (500.0f), 1.0f, g (-0.35f * a));
            band[2].setPeak (sr, f (3500.0f), 1.0f, g (0.6f * a));
            break;
        case 3: // Overhead, Snare Bottom, Hihat + Cymbal
            band[0].setPeak (sr, f (450.0f), 1.0f, g (-0.4f * a));
            band[1].setPeak (sr, f (3000.0f), 1.2f, g (0.25f * a));
            band[2].setHighShelf (sr, f (9000.0f), 0.7f, g (0.7f * a));
            break;
        case 4: // Drum Bus
            band[0].setLowShelf (sr, f (90.0f), 0.7f, g (0.5f * a));
            band[1].setPeak (sr, f (400.0f), 1.0f, g (-0.3f * a));
            band[2].setHighShelf (sr, f (9000.0f), 0.7f, g (0.5f * a));
            break;
        default: // no such voicing: pass through
            for (auto& b : band)
                b.setIdentity();
            break;
    }
    lastAmount = a;
}
} // namespace ambrelo
