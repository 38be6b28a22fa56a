/*
 * Derives the tom's filter coefficients from its settings, redesigning just the groups whose
 * inputs moved. prepare must come first: it stores the rate and spoils the remembered values, so
 * the next update designs everything. update picks the type's row, scales the tuning by that row's
 * factors and sets the filters in place. reset and snapToZero leave the remembered settings alone,
 * so neither causes a redesign.
 */
#include "blocks/TomEq.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace ambrelo
{
namespace
{
float gainOf (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db, -100.0f);
}

/** Changed when different, or when either is no number. */
bool moved (float now, float last) noexcept
{
    return ! (now == last);
}
} // namespace

float TomEq::band (double sr, float hz) noexcept
{
    const float nyq = (float) (0.45 * sr);
    return hz < 20.0f ? 20.0f : std::min (hz, nyq);
}

void TomEq::prepare (double sr) noexcept
{
    sampleRate = sr;
    lastTune = -1.0f;
    // 0 dB can be a real body setting; the type of -1 below still forces that design, since
    // indexFor gives 0 to 2.
    lastBody = 0.0f;
    lastDepth = -1.0f;
    lastWidth = -1.0f;
    lastStick = -1.0f;
    lastAir = -99.0f;
    lastType = -1;
    reset();
}

void TomEq::reset() noexcept
{
    for (auto* p : { &lowCut[0], &lowCut[1], &bodyPeak, &nevadaCut[0], &nevadaCut[1], &nevadaShelf, &stickPeak,
                     &airShelf, &splitLowPass })
        p->reset();
}

bool TomEq::update (const Settings& s) noexcept
{
    const double sr = sampleRate;
    const int type = TomTypeTable::indexFor (s.tomType);
    const auto& row = TomTypeTable::rows[(std::size_t) type];
    const bool typeMoved = type != lastType;
    const bool tuning = typeMoved || moved (s.tune, lastTune);

    if (tuning)
    {
        const float cut = band (sr, s.tune * row.hpFactor);
        for (auto& p : lowCut)
            p.setHighPass (sr, cut, 0.7071f);
        splitLowPass.setLowPass (sr, band (sr, s.tune * row.bodyFactor * 0.75f), 0.7071f);
    }
    if (tuning || moved (s.body, lastBody))
    {
        bodyPeak.setPeak (sr, band (sr, s.tune), 1.1f, gainOf (s.body));
        lastBody = s.body;
    }
    if (tuning || moved (s.nevadaDepth, lastDepth) || moved (s.nevadaWidth, lastWidth))
    {
        const float w = std::clamp (s.nevadaWidth / 100.0f, 0.0f, 1.0f);
        const float d = s.nevadaDepth;
        const float f0 = band (sr, s.tune * row.bodyFactor);
        const float q1 = std::max ((1.3f - 0.6f * w) * row.nevadaQ, 0.25f);
        const float q2 = std::max ((0.9f - 0.4f * w) * row.nevadaQ, 0.2f);
        // With the default settings (second row, 110 Hz, depth 5, width 55) f0 is 319 Hz: this cut
        // gets -3.25 dB, the next about -2.6 dB near 799 Hz.
        nevadaCut[0].setPeak (sr, f0, q1, gainOf (-0.65f * d));
        nevadaCut[1].setPeak (sr, band (sr, (1.9f + 1.1f * w) * f0), q2, gainOf (-(0.35f + 0.3f * w) * d));

        // The shelf gives back, by at most 18 dB, what the two cuts take from the fundamental.
        const double m = nevadaCut[0].getMagnitudeForFrequency (s.tune, sr)
                         * nevadaCut[1].getMagnitudeForFrequency (s.tune, sr);
        // Both cuts must be designed by now, as their new response is measured. A magnitude of 0.8
        // gives a gain of 1.25; the 0.05 floor prevents division by zero.
        nevadaCompensation = std::clamp (1.0f / std::max ((float) m, 0.05f), 1.0f, 8.0f);
        nevadaShelf.setLowShelf (sr, band (sr, 0.62f * f0), 0.7f, nevadaCompensation);
        lastDepth = s.nevadaDepth;
        lastWidth = s.nevadaWidth;
    }
    if (typeMoved || moved (s.stick, lastStick))
    {
        stickPeak.setPeak (sr, band (sr, row.stickHz), 0.8f, gainOf (s.stick));
        lastStick = s.stick;
    }
    if (moved (s.air, lastAir))
    {
        // Air depends on neither tuning nor type. The 9000 Hz corner gives way below a 20 kHz
        // rate: at 16 kHz it is 7200 Hz.
        airShelf.setHighShelf (sr, std::min ((float) (0.45 * sr), 9000.0f), 0.7f, gainOf (s.air));
        lastAir = s.air;
    }

    lastTune = s.tune;
    lastType = type;
    return tuning;
}

void TomEq::snapToZero() noexcept
{
    for (auto* p : { &lowCut[0], &lowCut[1], &bodyPeak, &nevadaCut[0], &nevadaCut[1], &nevadaShelf, &stickPeak,
                     &airShelf, &splitLowPass })
        p->snapToZero();
}
} // namespace ambrelo
