#include "RoomSmash.h"

#include "dsp/IirPairRun.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace ambrelo
{
void RoomSmash::prepare (double sampleRate) noexcept
{
    detector.setHighPass (sampleRate, 120.0f, 0.7071f);
    fast.setTimes (0.2f, 60.0f, sampleRate);
    slow.setTimes (5.0f, 2000.0f, sampleRate);
    hold.setTimes (0.0f, 400.0f, sampleRate);
    reset();
}

void RoomSmash::reset() noexcept
{
    detector.reset();
    fast.value = slow.value = hold.value = 0.0f;
    grMeterDb.store (0.0f, std::memory_order_relaxed);
}

float RoomSmash::gain (const float* values, int channels) noexcept
{
    if (! (amountDb > 0.0f))
    {
        grMeterDb.store (0.0f, std::memory_order_relaxed);
        return 1.0f;
    }
    float u = 0.0f;
    for (int c = 0; c < std::clamp (channels, 1, 2); ++c)
        u = std::max (u, std::abs (detector.processSample (c, values[c])));
    float gr = 0.0f;
    const float g = gainFor (u, fast, slow, hold, gr);
    grMeterDb.store (gr, std::memory_order_relaxed);
    return g;
}

void RoomSmash::gainRun (const float* const* channels, int numChannels, int numSamples, float* gains) noexcept
{
    if (numSamples <= 0)
        return;
    if (! (amountDb > 0.0f))
    {
        std::fill_n (gains, numSamples, 1.0f);
        grMeterDb.store (0.0f, std::memory_order_relaxed);
        return;
    }
    const int n = std::clamp (numChannels, 1, 2);
    IirPairLanes lanes;
    lanes.load (detector, n);
    EnvFollower f = fast, s = slow, h = hold;
    float gr = 0.0f;
    // Over pieces of the run, stage by stage: the detector and the two level envelopes (nothing
    // after them feeds back), the reductions with the logarithms between none and all of the
    // amount taken four at a time, the hold envelope, then the gains four at a time. Each value
    // comes from the operations gainFor takes.
    constexpr int piece = 256;
    float fv[piece], sv[piece], v[piece];
    alignas (16) float open[piece], logs[piece];
    int openAt[piece];
    const float amount = amountDb, share = holdShare;
    for (int start = 0; start < numSamples; start += piece)
    {
        const int m = std::min (piece, numSamples - start);
        for (int k = 0; k < m; ++k)
        {
            float u = peakOfLanes (lanes.process (stereoLoad (channels, n, start + k)));
            if (! std::isfinite (u))
                u = 0.0f;
            fv[k] = f.process (u);
            sv[k] = s.process (f.value);
        }
        int opened = 0;
        for (int k = 0; k < m; ++k)
        {
            v[k] = 0.0f;
            if (sv[k] > 1.0e-3f)
            {
                updateKnee();
                const float q = std::max (fv[k], 1.0e-5f) / sv[k];
                if (q >= 1.0f)
                    v[k] = amount;
                else if (q > kneeRatio)
                {
                    openAt[opened] = k;
                    open[opened++] = q;
                }
            }
        }
        vmath::log10Run (open, logs, opened);
        for (int j = 0; j < opened; ++j)
            v[openAt[j]] = std::clamp (slope * 20.0f * logs[j] + amount, 0.0f, amount);
        float* const db = gains + start;
        for (int k = 0; k < m; ++k)
        {
            h.process (share * v[k]);
            gr = std::max (h.value, v[k]);
            db[k] = amount - gr;
        }
        vmath::runLanes (db, db, m, [] (__m128 d) { return gainOf4 (d); });
    }
    lanes.store (detector);
    fast.value = f.value;
    slow.value = s.value;
    hold.value = h.value;
    grMeterDb.store (gr, std::memory_order_relaxed);
}

void RoomSmash::updateKnee() noexcept
{
    if (amountDb != lastAmountDb || ratio != lastRatio)
    {
        lastAmountDb = amountDb;
        lastRatio = ratio;
        slope = 1.0f - 1.0f / ratio;
        kneeRatio = std::pow (10.0f, -amountDb / (20.0f * slope));
    }
}

__m128 RoomSmash::gainOf4 (__m128 db) noexcept
{
    return _mm_and_ps (_mm_cmpgt_ps (db, _mm_set1_ps (-100.0f)), vmath::expFast4 (_mm_mul_ps (db, _mm_set1_ps (0.11512925f))));
}

float RoomSmash::gainFor (float u, EnvFollower& f, EnvFollower& s, EnvFollower& h, float& gr) noexcept
{
    if (! std::isfinite (u))
        u = 0.0f;

    f.process (u);
    s.process (f.value);

    // v = clamp ((D - (S - amount / k)) k, 0, amount) with D and S the two levels in dB, decided
    // in the linear domain: the logarithm is taken only between no reduction and the full amount.
    // (With at most 24 dB the -100 dB floor of D never reaches the result.)
    float v = 0.0f;
    if (s.value > 1.0e-3f) // S > -60 dB
    {
        updateKnee();
        const float q = std::max (f.value, 1.0e-5f) / s.value;
        if (q >= 1.0f)
            v = amountDb;
        else if (q > kneeRatio)
            v = std::clamp (slope * 20.0f * vmath::log10 (q) + amountDb, 0.0f, amountDb);
    }
    h.process (holdShare * v);
    gr = std::max (h.value, v);
    const float db = amountDb - gr;
    return db > -100.0f ? vmath::expFast (db * 0.11512925f) : 0.0f; // gainOf4's lane
}
} // namespace ambrelo
