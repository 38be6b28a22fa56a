#include "dsp/GlueCompressor.h"

namespace ambrelo
{
void GlueCompressor::prepare (double sr) noexcept
{
    sampleRate = sr;
    weightA.reset();
    weightB.reset();
    designWeighting();
    slowLevel.setTimes (5.0f, 2000.0f, sr);
    setTimes (attackMs, releaseMs);
    reset();
}

void GlueCompressor::reset() noexcept
{
    weightA.reset();
    weightB.reset();
    for (auto& l : level)
        l.value = 0.0f;
    slowLevel.value = 0.0f;
    prevOut[0] = prevOut[1] = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

void GlueCompressor::setMode (int mode) noexcept
{
    sidechainMode = mode;
    feedback = 0;
    designWeighting();
}

void GlueCompressor::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    attackMs = newAttackMs;
    releaseMs = newReleaseMs;
    // The floors also catch a time that is no number.
    const float attack = newAttackMs > 0.03f ? newAttackMs : 0.03f;
    const float release = newReleaseMs > 5.0f ? newReleaseMs : 5.0f;
    for (auto& l : level)
        l.setTimes (attack, release, sampleRate);
}

void GlueCompressor::designBounds (float v, float maxDb) noexcept
{
    bounds.amountDb = amountDb;
    bounds.ratio = ratio;
    bounds.kneeDb = kneeDb;
    bounds.noneRatio = 0.0f;
    bounds.fullRatio = std::numeric_limits<float>::infinity();
    // So gentle a ratio that amountDb / v dwarfs the margin: every level takes the logarithm.
    if (! (v >= 0.05f) || ! std::isfinite (amountDb) || ! std::isfinite (kneeDb))
        return;
    constexpr double margin = 0.01; // dB
    const double k = kneeDb;
    const double offset = (double) amountDb / (double) v;
    // None while the level over the threshold stays at or under the knee's lower edge.
    const double noneEdge = k > 0.0 ? -0.5 * k : 0.0;
    // All of maxDb once it is above the knee and over maxDb / v.
    const double fullEdge = std::max ((double) maxDb / (double) v, k > 0.0 ? 0.5 * k : 0.0);
    bounds.noneRatio = (float) std::pow (10.0, (noneEdge - offset - margin) / 10.0);
    bounds.fullRatio = (float) std::pow (10.0, (fullEdge - offset + margin) / 10.0);
}

void GlueCompressor::runFeedForward (float** channels, int n, int numSamples) noexcept
{
    // The constants processFrame computes on every frame, computed the same way once.
    const float v = 1.0f - 1.0f / ratio;
    const float maxDb = amountDb + 6.0f;
    const float offset = amountDb / v;
    const float own = 1.0f - link, shared = link;
    const bool linked = n == 2 && link > 0.0f;
    const bool compressing = v > 0.0f;
    // The bounds are a cache of the parameters: filling it before the first frame needs it
    // changes nothing.
    if (! (amountDb == bounds.amountDb && ratio == bounds.ratio && kneeDb == bounds.kneeDb))
        designBounds (v, maxDb);
    const Bounds b = bounds;
    const float knee = kneeDb;
    // reductionFor, term for term, with the logarithm of logArgument (l, s) given.
    const auto reduction = [&] (float l, float s, float log10Argument)
    {
        if (! (l >= 1.0e-10f))
            return reductionDb (-100.0f - 10.0f * log10Argument + offset, v, knee, maxDb);
        const float q = l / s;
        if (q <= b.noneRatio)
            return 0.0f;
        if (q >= b.fullRatio)
            return maxDb;
        return reductionDb (10.0f * log10Argument + offset, v, knee, maxDb);
    };

    EnvFollower lv[2] = { level[0], level[1] };
    EnvFollower slow = slowLevel;
    float meter = 0.0f;
    constexpr int piece = 256;
    alignas (16) float weighted[2][piece];
    // The levels of the piece: the envelopes run over it first, as nothing after them feeds
    // back, and the logarithm and exponential calls then no longer interrupt their recursions.
    float levels[2][piece], slowLevels[2][piece], reductions[2][piece], gains[2][piece];
    IirPair* const pairs[] = { &weightA, &weightB };
    for (int start = 0; start < numSamples; start += piece)
    {
        const int length = std::min (piece, numSamples - start);
        float* const x[2] = { channels[0] + start, channels[n - 1] + start };
        {
            const float* const in[2] = { x[0], x[1] };
            float* const out[2] = { weighted[0], weighted[1] };
            IirPairRun<2>::run (pairs, in, out, n, length);
        }
        for (int i = 0; i < length; ++i)
        {
            float d[2] {};
            float a = 0.0f;
            for (int c = 0; c < n; ++c)
            {
                const float y = weighted[c][i];
                d[c] = y * y;
                a = std::max (a, d[c]);
            }
            for (int c = 0; c < n; ++c)
            {
                const float e = own * d[c] + shared * a;
                levels[c][i] = lv[c].process (e);
                slowLevels[c][i] = slow.process (e); // advances once per channel
            }
        }
        // The reductions, then each channel's gains four at a time, then the outputs. Most
        // levels of a held mix sit between the bounds and need the logarithm: the piece's
        // arguments take it four at a time first (in the gains' buffer, free until then).
        if (compressing)
            for (int c = 0; c < n; ++c)
            {
                for (int i = 0; i < length; ++i)
                    gains[c][i] = logArgument (levels[c][i], slowLevels[c][i]);
                vmath::log10Run (gains[c], gains[c], length);
            }
        for (int i = 0; i < length; ++i)
        {
            float gr[2] {};
            for (int c = 0; c < n; ++c)
            {
                const float s = slowLevels[c][i];
                if (s > 1.0e-6f && compressing)
                    gr[c] = reduction (levels[c][i], s, gains[c][i]);
            }
            if (linked)
            {
                const float m = std::max (gr[0], gr[1]) * shared;
                gr[0] = own * gr[0] + m;
                gr[1] = own * gr[1] + m;
            }
            meter = std::max (gr[0], gr[1]);
            reductions[0][i] = gr[0];
            reductions[1][i] = gr[1];
        }
        for (int c = 0; c < n; ++c)
        {
            vmath::runLanes (reductions[c], gains[c], length, [] (__m128 r) { return gainOf4 (r); });
            for (int i = 0; i < length; ++i)
                x[c][i] = sanitize (x[c][i] * gains[c][i]);
            prevOut[c] = x[c][length - 1];
        }
    }
    level[0].value = lv[0].value;
    level[1].value = lv[1].value;
    slowLevel.value = slow.value;
    grMeterDb.store (meter, std::memory_order_relaxed);
}

void GlueCompressor::designWeighting() noexcept
{
    const double sr = sampleRate;
    switch (sidechainMode)
    {
        case 1:
            weightA.setLowShelf (sr, 300.0f, 0.5f, std::pow (10.0f, -0.45f));
            weightB.setHighShelf (sr, 2500.0f, 0.5f, std::pow (10.0f, 0.45f));
            break;
        case 2:
            weightA.setFirstOrderHighPass (sr, 800.0f);
            weightB.setHighShelf (sr, 4000.0f, 0.7f, std::pow (10.0f, 0.15f));
            break;
        default:
            // Flat: a peak filter of unity gain, held exactly as a pass-through.
            weightA.setIdentity();
            weightB.setIdentity();
            break;
    }
}
} // namespace ambrelo
