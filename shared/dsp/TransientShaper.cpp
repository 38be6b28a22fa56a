#include "dsp/TransientShaper.h"

namespace ambrelo
{
void TransientShaper::prepare (double sampleRate, float attackBase, float sustainBase) noexcept
{
    const double t = sampleRate / 44100.0;
    attack.fastCoef = attack.slowCoef = t / std::pow ((double) attackBase, 7.0);
    sustain.fastCoef = sustain.slowCoef = t / std::pow ((double) sustainBase, 7.0);
    inLevel.setTimes (5.0f, 1500.0f, sampleRate);
    outLevel.setTimes (5.0f, 1500.0f, sampleRate);
    gainCoef = (float) std::exp (-1.0 / (0.2 * sampleRate));
    reset();
}

void TransientShaper::reset() noexcept
{
    attack.reset();
    sustain.reset();
    inLevel.value = 0.0f;
    outLevel.value = 0.0f;
    gain = 1.0f;
}

double TransientShaper::slowCoefficient (double fastCoef, float u) noexcept
{
    // Positive amounts slow the slow smoother (up to 1000 times), so the fast/slow ratio leaps on
    // onsets; negative ones speed it up, so the ratio dips on onsets and lifts the decay.
    return u > 0.0f ? fastCoef / (1.001 - u) : fastCoef * (u + 1.001);
}

void TransientShaper::setAmounts (float attackAmount, float sustainAmount) noexcept
{
    const float u = std::clamp (attackAmount * 0.0085f, -1.0f, 1.0f);
    attack.slowCoef = slowCoefficient (attack.fastCoef, u);
    const float v = std::clamp (-sustainAmount * sustainScale, -1.0f, 1.0f);
    sustain.slowCoef = slowCoefficient (sustain.fastCoef, v);
}
} // namespace ambrelo
