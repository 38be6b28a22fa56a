/*
 * Lowers four bands of the first two channels when a separate snare signal rises, but holds the
 * cut back around the kick's own hits. The noteOwnHit variants find those hits and confirm them a
 * little later; apply follows the snare, derives a cut and weights it with ownHitWeight. The band
 * state lives either in the filters or in SIMD lanes, with bandsInLanes telling which copy is
 * current. Positions passed as pos must share one time line for hits and ducking.
 */
#include "layers/SnareDuck.h"

#include "dsp/IirPairRun.h"
#include "layers/KeyPeak.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ambrelo
{
void SnareDuck::prepare (double sr)
{
    // refFast gets much shorter times than refSlow, so a snare onset lifts it first and their
    // ratio shows the onset.
    refFast.setTimes (0.3f, 40.0f, sr);
    refSlow.setTimes (5.0f, 2500.0f, sr);
    duckSmooth.setTimes (0.5f, 150.0f, sr);
    ownKeyEnv.setTimes (0.3f, 30.0f, sr);
    ownHighEnv.setTimes (0.3f, 8.0f, sr);
    bands[0].setBandPass (sr, 210.0f, 1.0f);
    bands[1].setBandPass (sr, 430.0f, 1.0f);
    bands[2].setBandPass (sr, 2200.0f, 0.9f);
    bands[3].setBandPass (sr, (float) std::min (0.4 * sr, 5200.0), 0.9f);
    ownKey.setBandPass (sr, 70.0f, 0.7f);
    ownHigh.setHighPass (sr, 150.0f, 0.7071f);
    ownDetector.historyMode = true;
    // At 48 kHz this is 288 samples; before, after and fade below come to 720, 1920 and 240.
    confirmDelay = juce::roundToInt (0.006 * sr);
    ownDetector.prepare (sr, 2.0f, 25.0f);
    before = juce::roundToInt (0.015 * sr);
    after = juce::roundToInt (0.04 * sr);
    // At least 1, because ownHitWeight divides by it.
    fade = std::max (1, juce::roundToInt (0.005 * sr));
    reset();
}

void SnareDuck::reset() noexcept
{
    refFast.value = refSlow.value = duckSmooth.value = 0.0f;
    duckDb = 0.0f;
    // Clearing the flag discards the lanes without writing them back, so the next uncut sample
    // loads the filters' new coefficients and cleared state.
    bandsInLanes = false;
    for (auto& b : bands)
        b.reset();
    ownKey.reset();
    ownHigh.reset();
    ownKeyEnv.value = ownHighEnv.value = 0.0f;
    ownDetector.reset();
    hitTimes.fill (noHit);
    ringIndex = 0;
    // -1 means that no onset is waiting, so positions have to be zero or above to be confirmed.
    pendingHit = -1;
}

void SnareDuck::noteOwnHit (float* const* channels, int numChannels, int i, std::int64_t pos) noexcept
{
    // Records the hit at once, whereas noteOwnHitHeld only returns it and leaves the recording to
    // the caller.
    if (const std::int64_t hit = noteOwnHitHeld (channels, numChannels, i, pos); hit != noHit)
        addOwnHit (hit);
}

std::int64_t SnareDuck::noteOwnHitHeld (float* const* channels, int numChannels, int i, std::int64_t pos) noexcept
{
    const int n = layerChannels (numChannels);
    float m = 0.0f;
    for (int c = 0; c < n; ++c)
        m += sanitize (channels[c][i]);
    // The detector hears the mean of the channels; with none, the divisor of 1 gives 0 instead of
    // 0 / 0.
    m /= (float) std::max (1, n);
    ownKeyEnv.process (std::abs (ownKey.processSample (0, m)));
    ownHighEnv.process (std::abs (ownHigh.processSample (0, m)));

    // Read before process, which may change capture. An onset is the step out of idle, or a
    // verdict that arrives within the same call.
    const bool wasIdle = ownDetector.capture == 0;
    const float v = ownDetector.process (ownKeyEnv.value, -1.0f);
    if (wasIdle && (ownDetector.capture > 0 || v >= 0.0f))
        pendingHit = pos;

    // 6 ms after the onset the spectrum tells a kick (low-heavy) from snare bleed.
    std::int64_t hit = noHit;
    // At 48 kHz an onset at 1000 is judged at 1288, yet the position returned is 1000. A newer
    // onset before then replaces the waiting one and restarts the delay.
    if (pendingHit >= 0 && pos - pendingHit >= confirmDelay)
    {
        // With a high envelope of 0.5, a key envelope of 0.3 passes and one of 0.2 is rejected.
        if (ownKeyEnv.value > 0.5f * ownHighEnv.value)
            hit = pendingHit;
        // Cleared either way, so an onset is judged once.
        pendingHit = -1;
    }
    return hit;
}

// Does the work of n noteOwnHitHeld calls in one run, with both key filters side by side in one
// vector. It appends to hits without clearing it, and capacity reserved beforehand keeps
// emplace_back from allocating.
void SnareDuck::noteOwnHitsHeld (const float* const* channels, int numChannels, int n, std::int64_t pos,
                                 std::vector<std::pair<int, std::int64_t>>& hits) noexcept
{
    const int nc = layerChannels (numChannels);
    auto& keyFilter = ownKey.filters[0];
    auto& highFilter = ownHigh.filters[0];
    // The coefficients lie in the order b0, b1, b2, a1, a2, already divided by a0.
    const float* k = keyFilter.coefficients->coefficients.begin();
    const float* h = highFilter.coefficients->coefficients.begin();
    // Works on copies of the filter state, which have to be written back after the run. The two
    // upper lanes stay zero.
    IirPairLanes keys; // lane 0: ownKey, lane 1: ownHigh
    keys.channels = 2;
    keys.b0 = _mm_setr_ps (k[0], h[0], 0.0f, 0.0f);
    keys.b1 = _mm_setr_ps (k[1], h[1], 0.0f, 0.0f);
    keys.b2 = _mm_setr_ps (k[2], h[2], 0.0f, 0.0f);
    keys.a1 = _mm_setr_ps (k[3], h[3], 0.0f, 0.0f);
    keys.a2 = _mm_setr_ps (k[4], h[4], 0.0f, 0.0f);
    keys.s1 = _mm_setr_ps (keyFilter.s1, highFilter.s1, 0.0f, 0.0f);
    keys.s2 = _mm_setr_ps (keyFilter.s2, highFilter.s2, 0.0f, 0.0f);
    // The channel count is fixed for the run: the mean divides by a constant.
    const auto run = [&] <int C> (std::integral_constant<int, C>)
    {
        for (int i = 0; i < n; ++i)
        {
            float m = 0.0f;
            for (int c = 0; c < C; ++c)
                m += sanitize (channels[c][i]);
            m /= (float) std::max (1, C);
            const __m128 y = keys.process (_mm_set1_ps (m));
            ownKeyEnv.process (std::abs (lane0 (y)));
            ownHighEnv.process (std::abs (lane1 (y)));

            // The rest as noteOwnHitHeld.
            const std::int64_t at = (std::int64_t) ((std::uint64_t) pos + (std::uint64_t) i);
            const bool wasIdle = ownDetector.capture == 0;
            const float v = ownDetector.process (ownKeyEnv.value, -1.0f);
            if (wasIdle && (ownDetector.capture > 0 || v >= 0.0f))
                pendingHit = at;
            if (pendingHit >= 0 && at - pendingHit >= confirmDelay)
            {
                // Each entry pairs the sample at which the hit is confirmed with the earlier onset
                // position, which may lie before this chunk.
                if (ownKeyEnv.value > 0.5f * ownHighEnv.value)
                    hits.emplace_back (i, pendingHit);
                pendingHit = -1;
            }
        }
    };
    // The run is needed even without channels: the envelopes, the detector and a waiting onset
    // still have to advance on silence.
    if (nc >= 2)
        run (std::integral_constant<int, 2> {});
    else if (nc == 1)
        run (std::integral_constant<int, 1> {});
    else
        run (std::integral_constant<int, 0> {});
    alignas (16) float s[2][4];
    _mm_store_ps (s[0], keys.s1);
    _mm_store_ps (s[1], keys.s2);
    // Without this, the next call, or noteOwnHitHeld, would continue from the state before the
    // chunk.
    keyFilter.s1 = s[0][0];
    keyFilter.s2 = s[1][0];
    highFilter.s1 = s[0][1];
    highFilter.s2 = s[1][1];
}

// Returns how much of a duck is allowed at pos: 0 around an own hit, 1 well away from it, with a
// linear ramp of fade samples on both sides. At 48 kHz a position 2040 samples after a hit gives
// (2040 - 1920) / 240 = 0.5, and so does one 840 samples before it.
float SnareDuck::ownHitWeight (std::int64_t pos) const noexcept
{
    float p = 1.0f;
    for (const auto h : hitTimes)
    {
        const std::int64_t diff = pos - h;
        float w = 1.0f;
        if (diff >= -before && diff <= after)
            w = 0.0f;
        else if (diff < -before)
            w = diff > -(before + fade) ? (float) (-diff - before) / (float) fade : 1.0f;
        else
            w = diff < after + fade ? (float) (diff - after) / (float) fade : 1.0f;
        // The smallest weight wins, so one nearby hit is enough to hold the duck back.
        p = std::min (p, w);
    }
    return p;
}

void SnareDuck::apply (float* const* channels, int numChannels, int i, float snareSample, std::int64_t pos) noexcept
{
    // The followers run even when the depth is zero, so they are current if the depth is raised.
    refFast.process (std::abs (sanitize (snareSample)));
    refSlow.process (refFast.value);

    float cut = 0.0f;
    if (depthDb <= 0.0f)
        duckDb = 0.0f;
    else
    {
        // A snare onset lifts the fast level over the slow one; the ratio's upper range drives
        // a smooth-step duck.
        const float r = refSlow.value > 1.0e-6f ? std::clamp (refFast.value / refSlow.value, 0.0f, 1.0f) : 0.0f;
        // A ratio up to 0.3 gives no duck and one from 0.75 gives the full depth. At 0.525 s is
        // 0.5, and the smooth step gives half of depthDb.
        const float s = std::clamp ((r - 0.3f) / 0.45f, 0.0f, 1.0f);
        duckSmooth.process (depthDb * s * s * (3.0f - 2.0f * s));
        duckDb = duckSmooth.value;
        const float g = lastGain (-duckDb, [] (float db) { return juce::Decibels::decibelsToGain (db); });
        if (g < 1.0f)
        {
            // Raising the gain to the power p scales the duck in decibels: 6 dB at p = 0.5 becomes
            // 3 dB, a gain of about 0.71 and a cut of about -0.29. At p = 0 cut stays zero and the
            // uncut path below is taken.
            const float p = ownHitWeight (pos);
            if (p >= 1.0f)
                cut = g - 1.0f;
            else if (p > 0.0f)
                cut = std::pow (g, p) - 1.0f;
        }
    }

    // The bands run even without a cut, so their state is current when a duck begins.
    if (cut == 0.0f)
    {
        // Loaded only on the first uncut sample after a cut, a reset or snapToZero; later ones
        // continue in the lanes.
        if (! bandsInLanes)
            bandsToLanes();
        const __m128 zero = _mm_setzero_ps();
        for (int c = 0; c < layerChannels (numChannels); ++c)
        {
            // y + band * 0 is y: every band's input is the channel itself.
            const float y = sanitize (channels[c][i]);
            const __m128 x = _mm_set1_ps (y);
            __m128& s1 = lanes.s1[c];
            __m128& s2 = lanes.s2[c];
            const __m128 out = _mm_add_ps (_mm_mul_ps (lanes.b0[c], x), s1);
            // Transposed direct form II: s1 takes the old s2, so it has to be updated before s2.
            s1 = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (lanes.b1[c], x), s2), _mm_mul_ps (lanes.a1[c], out));
            s2 = _mm_sub_ps (_mm_mul_ps (lanes.b2[c], x), _mm_mul_ps (lanes.a2[c], out));
            // A band whose result is not finite starts again from silence, as IirPair does.
            const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (out, out), zero);
            // out - out is 0 for a finite number and NaN otherwise, so a mask of 15 means that all
            // four bands are finite. The AND then clears just the failing bands.
            if (_mm_movemask_ps (finite) != 15) [[unlikely]]
            {
                s1 = _mm_and_ps (s1, finite);
                s2 = _mm_and_ps (s2, finite);
            }
            channels[c][i] = y;
        }
        return;
    }

    // The filters have to get their current state back before processSample uses them.
    lanesToBands();
    for (int c = 0; c < layerChannels (numChannels); ++c)
    {
        float y = sanitize (channels[c][i]);
        // The bands run in series, each hearing the cuts of those before it, which is why this
        // path cannot use the four parallel lanes.
        for (auto& b : bands)
            y += b.processSample (c, y) * cut;
        channels[c][i] = y;
    }
}

// Stands in for n calls of apply while depthDb is zero or less: the followers and bands advance,
// and the channels are only sanitized. No position is needed, since there is no duck to weight.
void SnareDuck::applyWithoutDepth (float* const* channels, int numChannels, int n, const float* snare) noexcept
{
    if (n <= 0)
        return;
    // Envelopes at rest on a silent stream stay exactly at rest (0 + (0 - 0) * coef is 0), so
    // only a stream with a sound in it, or envelopes still falling, need the run.
    const bool streamSilent = std::all_of (snare, snare + n, [] (float v) { return v == 0.0f; });
    // A NaN in the stream does not compare equal to zero, so it leads to the run, where sanitize
    // deals with it.
    if (! (streamSilent && refFast.value == 0.0f && refSlow.value == 0.0f))
    {
        EnvFollower fast = refFast, slow = refSlow;
        for (int i = 0; i < n; ++i)
        {
            fast.process (std::abs (sanitize (snare[i])));
            slow.process (fast.value);
        }
        refFast = fast;
        refSlow = slow;
    }
    duckDb = 0.0f;

    // apply's uncut path. The channels' bands do not meet, so both channels take each sample in
    // one step: their recurrences overlap, each channel's arithmetic as before.
    if (! bandsInLanes)
        bandsToLanes();
    // C is a compile-time constant because it sizes the local arrays. Lanes and channel pointers
    // are copied into them for the loop.
    const auto run = [&] <int C> (std::integral_constant<int, C>)
    {
        const __m128 zero = _mm_setzero_ps();
        __m128 b0[C], b1[C], b2[C], a1[C], a2[C], s1[C], s2[C];
        float* out[C];
        for (int c = 0; c < C; ++c)
        {
            b0[c] = lanes.b0[c];
            b1[c] = lanes.b1[c];
            b2[c] = lanes.b2[c];
            a1[c] = lanes.a1[c];
            a2[c] = lanes.a2[c];
            s1[c] = lanes.s1[c];
            s2[c] = lanes.s2[c];
            out[c] = channels[c];
        }
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < C; ++c)
            {
                const float y = sanitize (out[c][i]);
                const __m128 x = _mm_set1_ps (y);
                const __m128 o = _mm_add_ps (_mm_mul_ps (b0[c], x), s1[c]);
                s1[c] = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (b1[c], x), s2[c]), _mm_mul_ps (a1[c], o));
                s2[c] = _mm_sub_ps (_mm_mul_ps (b2[c], x), _mm_mul_ps (a2[c], o));
                const __m128 finite = _mm_cmpeq_ps (_mm_sub_ps (o, o), zero);
                if (_mm_movemask_ps (finite) != 15) [[unlikely]]
                {
                    s1[c] = _mm_and_ps (s1[c], finite);
                    s2[c] = _mm_and_ps (s2[c], finite);
                }
                out[c][i] = y;
            }
        for (int c = 0; c < C; ++c)
        {
            // Only the state goes back; the loop leaves the coefficients unchanged.
            lanes.s1[c] = s1[c];
            lanes.s2[c] = s2[c];
        }
    };
    const int nc = layerChannels (numChannels);
    // With no channels there is nothing to filter, and run is not instantiated with empty arrays.
    if (nc >= 2)
        run (std::integral_constant<int, 2> {});
    else if (nc == 1)
        run (std::integral_constant<int, 1> {});
}

// Gathers the same coefficient or state of all four bands into one vector per channel. Both
// channels are moved whatever the channel count, so the single flag holds for the whole set.
void SnareDuck::bandsToLanes() noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Rows 0 to 4 are b0, b1, b2, a1 and a2, rows 5 and 6 the state, and the column is the
        // band. _mm_load_ps needs the 16-byte alignment.
        alignas (16) float k[7][4];
        for (std::size_t b = 0; b < 4; ++b)
        {
            const auto& f = bands[b].filters[c];
            const float* coef = f.coefficients->coefficients.begin();
            for (std::size_t j = 0; j < 5; ++j)
                k[j][b] = coef[j];
            k[5][b] = f.s1;
            k[6][b] = f.s2;
        }
        lanes.b0[c] = _mm_load_ps (k[0]);
        lanes.b1[c] = _mm_load_ps (k[1]);
        lanes.b2[c] = _mm_load_ps (k[2]);
        lanes.a1[c] = _mm_load_ps (k[3]);
        lanes.a2[c] = _mm_load_ps (k[4]);
        lanes.s1[c] = _mm_load_ps (k[5]);
        lanes.s2[c] = _mm_load_ps (k[6]);
    }
    // From here on the state in the filters is out of date until lanesToBands runs.
    bandsInLanes = true;
}

void SnareDuck::lanesToBands() noexcept
{
    // Without this test, old lanes would overwrite state the filters have advanced since.
    if (! bandsInLanes)
        return;
    for (std::size_t c = 0; c < 2; ++c)
    {
        alignas (16) float s[2][4];
        _mm_store_ps (s[0], lanes.s1[c]);
        _mm_store_ps (s[1], lanes.s2[c]);
        for (std::size_t b = 0; b < 4; ++b)
        {
            // The coefficients are not copied back, because the lanes only read them.
            bands[b].filters[c].s1 = s[0][b];
            bands[b].filters[c].s2 = s[1][b];
        }
    }
    bandsInLanes = false;
}

void SnareDuck::snapToZero() noexcept
{
    // Comes first so that the bands snap their current state; the next uncut sample loads the
    // lanes again from the result.
    lanesToBands();
    for (auto& b : bands)
        b.snapToZero();
    ownKey.snapToZero();
    ownHigh.snapToZero();
}
} // namespace ambrelo
