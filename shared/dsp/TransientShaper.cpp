#include "dsp/TransientShaper.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void TransientShaper::process (float** channels, int numChannels, int start, int n) noexcept
{
    const int end = start + n;
    if (attack.linked || sustain.linked || numChannels < 1)
    {
        for (int i = start; i < end; ++i)
            processSample (channels, numChannels, i);
        return;
    }
    const bool stereo = numChannels >= 2;
    float* const left = channels[0];
    float* const right = stereo ? channels[1] : nullptr;
    // The level match in locals (the channels' stores cannot then alias them): matchLevel's
    // arithmetic, step for step.
    EnvFollower in = inLevel, out = outLevel;
    float g = gain;
    const float coef = gainCoef;
    const auto peak = [stereo] (float l, float r)
    {
        return stereo ? std::max (std::max (0.0f, std::abs (l)), std::abs (r)) : std::max (0.0f, std::abs (l));
    };
    // Each stage runs over a piece of the chunk in turn: their recurrences are short, and with
    // no stage waiting on the one before it within a sample the divisions overlap.
    constexpr int pieceLength = 64;
    float inPeak[pieceLength];
    for (int from = start; from < end; from += pieceLength)
    {
        const int to = std::min (end, from + pieceLength);
        for (int i = from; i < to; ++i)
            inPeak[i - from] = peak (left[i], stereo ? right[i] : 0.0f);
        float* const piece[2] = { left + from, stereo ? right + from : nullptr };
        attack.processRun (piece, numChannels, to - from);
        sustain.processRun (piece, numChannels, to - from);
        for (int i = from; i < to; ++i)
        {
            const float yl = left[i], yr = stereo ? right[i] : 0.0f;
            in.process (inPeak[i - from]);
            out.process (peak (yl, yr));
            const float ratio = out.value > 1.0e-6f ? std::clamp (in.value / out.value, 0.25f, 4.0f) : 1.0f;
            g = ratio + (g - ratio) * coef;
            left[i] = sanitize (yl * g);
            if (stereo)
                right[i] = sanitize (yr * g);
        }
    }
    inLevel = in;
    outLevel = out;
    gain = g;
}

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
