#include "dsp/SatelliteCanceller.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <emmintrin.h> // SSE2, part of every x86_64 target

namespace ambrelo
{
namespace
{
void snapTiny (float& v) noexcept
{
    if (std::abs (v) < 1.0e-30f)
        v = 0.0f;
}
} // namespace

void SatelliteCanceller::prepare (double sr)
{
    sampleRate = sr;
    const auto sized = [] (std::vector<float>& v, int n) { v.assign ((size_t) n, 0.0f); };
    sized (weights, numPartitions * spectrumFloats);
    sized (refSpectra, numPartitions * spectrumFloats);
    for (auto* v : { &refPower, &refAutoPower, &ownAutoPower, &crossRe, &crossIm, &stepWeight })
        sized (*v, numBins);
    sized (refBuf, fftSize);
    sized (ownHop, hop);
    sized (outHop, hop);
    sized (errHop, hop);
    sized (work1, 2 * fftSize);
    sized (work2, 2 * fftSize);
    fastEnv.setTimes (1.0f, 40.0f, sr);
    slowEnv.setTimes (60.0f, 400.0f, sr);
    holdSamples = juce::roundToInt (0.12 * sr);
    reset();
}

void SatelliteCanceller::reset() noexcept
{
    for (auto* v : { &weights, &refSpectra, &refPower, &refAutoPower, &ownAutoPower, &crossRe, &crossIm, &stepWeight,
                     &refBuf, &ownHop, &outHop, &errHop })
        std::fill (v->begin(), v->end(), 0.0f);
    zeroSpectrum.fill (true);
    refPowerZero = true;
    fastEnv.value = 0.0f;
    slowEnv.value = 0.0f;
    hopPos = 0;
    newest = 0;
    nextConstrain = 0;
    holdCounter = 0;
    errorPower = 0.0f;
    ownPower = 0.0f;
    confidence = 0.0f;
}

void SatelliteCanceller::processHop() noexcept
{
    if (amount <= 0.0f)
    {
        std::copy (ownHop.begin(), ownHop.end(), outHop.begin());
        return;
    }

    // Reference spectrum of the last two hops, into the ring (newest moves backwards, so
    // partition j pairs with the spectrum j hops old).
    // A silent reference (none linked, or digital silence) has a zero spectrum: no transform.
    newest = (newest + numPartitions - 1) % numPartitions;
    const bool silentReference = std::all_of (refBuf.begin(), refBuf.end(), [] (float v) { return v == 0.0f; });
    zeroSpectrum[(size_t) newest] = silentReference;
    if (silentReference)
    {
        std::fill_n (spectrum (refSpectra, newest), spectrumFloats, 0.0f);
    }
    else
    {
        std::copy (refBuf.begin(), refBuf.end(), work1.begin());
        std::fill (work1.begin() + fftSize, work1.end(), 0.0f);
        fft.performRealOnlyForwardTransform (work1.data(), true);
        std::copy_n (work1.begin(), spectrumFloats, spectrum (refSpectra, newest));
    }
    const bool allSpectraZero = std::all_of (zeroSpectrum.begin(), zeroSpectrum.end(), [] (bool z) { return z; });

    // With every spectrum and the reference power zero the prediction is zero, the output and
    // the error are the own hop, and the reference power stays zero, so its mean stops the hop
    // before any adaptation: only the envelopes and the power figures move.
    if (allSpectraZero && refPowerZero)
    {
        processSilentReferenceHop();
        return;
    }

    // Prediction: sum of partition filters times their reference spectra; the last hop of the
    // inverse transform is the valid (overlap-save) part. Zero spectra add nothing, and with all
    // of them zero the prediction is zero.
    std::fill (work2.begin(), work2.end(), 0.0f);
    if (! allSpectraZero)
    {
        for (int j = 0; j < numPartitions; ++j)
        {
            const int slot = (newest + j) % numPartitions;
            if (zeroSpectrum[(size_t) slot])
                continue;
            const float* w = spectrum (weights, j);
            const float* x = spectrum (refSpectra, slot);
            for (int i = 0; i < numBins; ++i)
            {
                const float wr = w[2 * i], wi = w[2 * i + 1], xr = x[2 * i], xi = x[2 * i + 1];
                work2[(size_t) (2 * i)] += wr * xr - wi * xi;
                work2[(size_t) (2 * i + 1)] += wr * xi + wi * xr;
            }
        }
        fft.performRealOnlyInverseTransform (work2.data());
    }
    const float* y = work2.data() + hop;

    double e = 0.0, d = 0.0;
    const float removal = amount * confidence;
    for (int k = 0; k < hop; ++k)
    {
        errHop[(size_t) k] = ownHop[(size_t) k] - y[k];
        outHop[(size_t) k] = ownHop[(size_t) k] - y[k] * removal;
        e += (double) errHop[(size_t) k] * errHop[(size_t) k];
        d += (double) ownHop[(size_t) k] * ownHop[(size_t) k];
    }

    const bool adapt = followOwnLevel (e, d);
    if (! std::isfinite (e) || ! std::isfinite (d) || (ownPower > 1.0e-9f && errorPower > 2.0f * ownPower))
    {
        startOver (std::isfinite (d));
        return;
    }

    double sum = 0.0;
    for (int i = 0; i < numBins; ++i)
    {
        double g = 0.0;
        for (int j = 0; j < numPartitions && ! allSpectraZero; ++j)
        {
            const float* x = spectrum (refSpectra, j);
            g += (double) x[2 * i] * x[2 * i] + (double) x[2 * i + 1] * x[2 * i + 1];
        }
        float& p = refPower[(size_t) i];
        p = std::max ((float) (0.15 * g + 0.85 * p), (float) g);
        snapTiny (p);
        sum += p;
    }
    // Every bin is at least zero, so a zero sum means every bin is zero.
    refPowerZero = sum == 0.0;
    const double mean = sum / numBins;
    if (! std::isfinite (mean)) [[unlikely]]
    {
        // An absurd satellite level overflowed the reference power; kept, it would block every
        // later update (the step divides by it), so start over like any other non-finite value.
        startOver (true);
        return;
    }
    if (mean < 1.0e-10 || ! adapt)
        return;
    const float reg = std::max (1.0e-12f, (float) (0.001 * mean));

    // Own spectrum (the last hop, zero-padded like the error) and the smoothed cross spectra.
    std::fill (work2.begin(), work2.end(), 0.0f);
    std::copy (ownHop.begin(), ownHop.end(), work2.begin() + hop);
    fft.performRealOnlyForwardTransform (work2.data(), true);
    const float* x = spectrum (refSpectra, newest);
    for (int i = 0; i < numBins; ++i)
    {
        const float xr = x[2 * i], xi = x[2 * i + 1];
        const float orr = work2[(size_t) (2 * i)], oi = work2[(size_t) (2 * i + 1)];
        refAutoPower[(size_t) i] = 0.9f * refAutoPower[(size_t) i] + 0.1f * (xr * xr + xi * xi);
        ownAutoPower[(size_t) i] = 0.9f * ownAutoPower[(size_t) i] + 0.1f * (orr * orr + oi * oi);
        crossRe[(size_t) i] = 0.9f * crossRe[(size_t) i] + 0.1f * (orr * xr + oi * xi);
        crossIm[(size_t) i] = 0.9f * crossIm[(size_t) i] + 0.1f * (oi * xr - orr * xi);
    }

    std::fill (work1.begin(), work1.end(), 0.0f);
    std::copy (errHop.begin(), errHop.end(), work1.begin() + hop);
    fft.performRealOnlyForwardTransform (work1.data(), true);
    const float* ef = work1.data();

    // Adapt only where the satellite explains the own signal.
    for (int i = 0; i < numBins; ++i)
    {
        const float cr = crossRe[(size_t) i], ci = crossIm[(size_t) i];
        const float coh = std::clamp ((cr * cr + ci * ci) / (refAutoPower[(size_t) i] * ownAutoPower[(size_t) i] + 1.0e-20f), 0.0f, 1.0f);
        stepWeight[(size_t) i] = coh < 0.2f ? 0.0f : (coh - 0.2f) / 0.8f * coh;
    }

    for (int j = 0; j < numPartitions; ++j)
    {
        float* w = spectrum (weights, j);
        const float* xj = spectrum (refSpectra, (newest + j) % numPartitions);
        for (int i = 0; i < numBins; ++i)
        {
            const float sw = stepWeight[(size_t) i];
            if (sw <= 0.0f)
                continue;
            const float step = sw * mu / (reg + refPower[(size_t) i]);
            const float er = ef[2 * i], ei = ef[2 * i + 1], xr = xj[2 * i], xi = xj[2 * i + 1];
            w[2 * i] = leak * w[2 * i] + step * (er * xr + ei * xi);
            w[2 * i + 1] = leak * w[2 * i + 1] + step * (ei * xr - er * xi);
        }
    }

    constrainPartition (nextConstrain);
    nextConstrain = (nextConstrain + 1) % numPartitions;
}

bool SatelliteCanceller::followOwnLevel (double e, double d) noexcept
{
    // The drum's own hits would teach the filter the drum: hold adaptation for 120 ms after one.
    // Both envelopes in the two low lanes of one register, each lane the same arithmetic as
    // EnvFollower::process (its rise-or-fall select, its fall back to 0 below 1e-30 or on a
    // non-finite value); the hit test on the lanes too, its verdicts gathered with an OR and
    // read once after the hop.
    const __m128 attack = _mm_setr_ps (fastEnv.attackCoef, slowEnv.attackCoef, 0.0f, 0.0f);
    const __m128 release = _mm_setr_ps (fastEnv.releaseCoef, slowEnv.releaseCoef, 0.0f, 0.0f);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    // EnvFollower's unsigned range test, |bits| - low > high - low, as a signed comparison:
    // both sides shifted by 2^31 (SSE2 compares signed integers only).
    constexpr std::uint32_t low = std::bit_cast<std::uint32_t> (1.0e-30f);
    constexpr std::uint32_t high = std::bit_cast<std::uint32_t> (std::numeric_limits<float>::max());
    const __m128i shift = _mm_set1_epi32 ((std::int32_t) (0x80000000u - low));
    const __m128i limit = _mm_set1_epi32 ((std::int32_t) ((high - low) ^ 0x80000000u));
    const __m128 three = _mm_set1_ps (3.0f);
    const __m128 hitFloor = _mm_set1_ps (0.01f);
    __m128 v = _mm_setr_ps (fastEnv.value, slowEnv.value, 0.0f, 0.0f);
    __m128 hits = _mm_setzero_ps();
    const float* own = ownHop.data();
    for (int k = 0; k < hop; ++k)
    {
        const __m128 x = _mm_and_ps (_mm_set1_ps (own[k]), magnitude);
        const __m128 rising = _mm_cmpgt_ps (x, v);
        const __m128 coef = _mm_or_ps (_mm_and_ps (rising, attack), _mm_andnot_ps (rising, release));
        v = _mm_add_ps (x, _mm_mul_ps (_mm_sub_ps (v, x), coef));
        const __m128i bits = _mm_and_si128 (_mm_castps_si128 (v), _mm_castps_si128 (magnitude));
        const __m128i outside = _mm_cmpgt_epi32 (_mm_add_epi32 (bits, shift), limit);
        // A branch, as in EnvFollower: the recurrence does not wait on the test.
        if (_mm_movemask_ps (_mm_castsi128_ps (outside)) != 0) [[unlikely]]
            v = _mm_andnot_ps (_mm_castsi128_ps (outside), v);
        const __m128 slowTimesThree = _mm_mul_ps (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)), three);
        hits = _mm_or_ps (hits, _mm_and_ps (_mm_cmpgt_ps (v, slowTimesThree), _mm_cmpgt_ps (v, hitFloor)));
    }
    fastEnv.value = _mm_cvtss_f32 (v);
    slowEnv.value = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    const bool hit = (_mm_movemask_ps (hits) & 1) != 0;
    if (holdOnHits && hit)
        holdCounter = holdSamples;
    bool adapt = true;
    if (holdCounter >= 1)
    {
        holdCounter = std::max (holdCounter - hop, 0);
        adapt = false;
    }

    if (holdCounter == 0)
    {
        errorPower = 0.9f * errorPower + 0.1f * (float) e;
        ownPower = 0.9f * ownPower + 0.1f * (float) d;
        // Trusted once the error stays 2 dB under the own signal; the trust fades the same way.
        const float converged = ownPower > 1.0e-9f && errorPower < 0.794f * ownPower ? 1.0f : 0.0f;
        confidence += 0.1f * (converged - confidence);
        snapTiny (errorPower);
        snapTiny (ownPower);
        snapTiny (confidence);
    }
    return adapt;
}

void SatelliteCanceller::processSilentReferenceHop() noexcept
{
    // own - 0 and own - 0 * removal are own, bit for bit (removal is finite).
    double d = 0.0;
    for (int k = 0; k < hop; ++k)
    {
        const float own = ownHop[(size_t) k];
        errHop[(size_t) k] = own;
        outHop[(size_t) k] = own;
        d += (double) own * own;
    }
    followOwnLevel (d, d);
    if (! std::isfinite (d) || (ownPower > 1.0e-9f && errorPower > 2.0f * ownPower))
        startOver (std::isfinite (d));
    // Otherwise the reference power stays zero and its mean ends the hop, as in processHop.
}

void SatelliteCanceller::startOver (bool passOwnHop) noexcept
{
    // The model is forgotten, the drum is not: a gap of a hop in a drum track is a dropout the
    // listener hears. Only a hop that held no number (its own samples not finite) is silenced.
    if (passOwnHop)
        std::copy (ownHop.begin(), ownHop.end(), work1.begin());
    reset();
    if (passOwnHop)
        std::copy_n (work1.begin(), hop, outHop.begin());
}

void SatelliteCanceller::constrainPartition (int p) noexcept
{
    float* w = spectrum (weights, p);
    std::fill (work2.begin(), work2.end(), 0.0f);
    std::copy_n (w, spectrumFloats, work2.begin());
    fft.performRealOnlyInverseTransform (work2.data());
    std::fill (work2.begin() + hop, work2.end(), 0.0f);
    fft.performRealOnlyForwardTransform (work2.data(), true);
    std::copy_n (work2.begin(), spectrumFloats, w);
}
} // namespace ambrelo
