/*
 * Detection turns the gap between kick hits into an interval, and once the last three are all
 * short it marks each hit at its sample. The cut later walks the same chunk, reads and clears
 * those marks, and subtracts a share of a one-pole low band that grows as the tail envelope falls.
 * Detection must therefore cover the chunk before the cut does, with the same sample indices, and
 * prepare must come first because it sizes the marks.
 */
#include "layers/BlastDetector.h"

#include "layers/KeyPeak.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace ambrelo
{
void BlastDetector::prepare (double sr, int maxBlock)
{
    hitMarks.assign ((std::size_t) std::max (1, maxBlock), 0);
    markCoefs.assign (hitMarks.size(), 1.0f);
    // One-pole coefficient for a 130 Hz low band, about 0.0169 at 48 kHz.
    lowCoef = (float) (1.0 - std::exp (-2.0 * std::numbers::pi * 130.0 / sr));
    blastKey.reset();
    blastKey.setHighPass (sr, (float) std::min (0.4 * sr, 1500.0), 0.7071f);
    detector.historyMode = true;
    detector.blastMode = true;
    detector.prepare (sr, 2.0f, 60.0f);
    minInterval = juce::roundToInt (0.02 * sr);
    maxInterval = juce::roundToInt (0.095 * sr);
    timeout = juce::roundToInt (0.3 * sr);
    fadeStep = 1.0f / (float) std::max (1, juce::roundToInt (0.03 * sr));
    reset();
}

void BlastDetector::reset() noexcept
{
    lowState[0] = lowState[1] = 0.0f;
    blastKey.reset();
    detector.reset();
    tailEnv = 1.0f;
    tailCoef = 1.0f;
    mix = 0.0f;
    holdCounter = 0;
    sinceHit = 0;
    ringPos = 0;
    count = 0;
    // The zeros here would pass as very short intervals, so onVelocity also asks for a count of 3
    // before it compares them.
    std::fill (std::begin (intervals), std::end (intervals), 0);
    active = false;
    // markCoefs keeps its old values, as an entry is read only where a mark is set and mark writes
    // both together.
    std::fill (hitMarks.begin(), hitMarks.end(), (char) 0);
    cutActive = false;
    cutCoef = 1.0f;
}

void BlastDetector::detect (float* const* channels, int numChannels, int i) noexcept
{
    const float a = peakOf (channels, numChannels, i);
    const float b = peakThrough (blastKey, channels, numChannels, i);
    detect (a, b, i);
}

void BlastDetector::detect (float a, float b, int i) noexcept
{
    // The beater's attack counts three times, so double-kick hits on a ringing drum still show.
    onVelocity (detector.process (std::max (a, 3.0f * b), b), i);
}

// A negative v means no hit on this sample; zero or more counts as one.
void BlastDetector::onVelocity (float v, int i) noexcept
{
    sinceHit = std::min (sinceHit + 1, maxSinceHit);
    const bool wasActive = active;
    if (v < 0.0f)
    {
        // A timeout leaves the ring alone. The next hit stores the long gap itself, so a new blast
        // needs three short intervals to push it out.
        if (sinceHit > timeout)
            active = false;
    }
    else
    {
        intervals[ringPos] = sinceHit;
        ringPos = (ringPos + 1) % 3;
        count = std::min (count + 1, 3);
        sinceHit = 0;
        const int longest = *std::max_element (std::begin (intervals), std::end (intervals));
        if (count == 3 && longest < maxInterval)
        {
            active = true;
            // The fall is spread over the samples left after the hold. With a longest interval of
            // 3600 samples at 48 kHz, that is 3600 - 960 = 2640 samples and a coefficient of about
            // 0.9993. The lower bound of 1 covers intervals shorter than the hold, where a
            // negative divisor would make the tail grow.
            tailCoef = (float) std::exp (std::log (tailFall) / std::max (1, longest - minInterval));
            mark (i, markHit);
            return;
        }
        active = false;
    }
    if (wasActive && ! active)
        mark (i, markEnd);
}

void BlastDetector::mark (int i, char what) noexcept
{
    if (i >= 0 && i < (int) hitMarks.size())
    {
        hitMarks[(std::size_t) i] = what;
        // The coefficient travels with its hit, because a later hit in the chunk may change
        // tailCoef before the cut gets here.
        markCoefs[(std::size_t) i] = tailCoef;
        return;
    }
    // Outside the chunk's marks the change takes effect at once.
    cutActive = what == markHit;
    if (cutActive)
    {
        cutCoef = tailCoef;
        tailEnv = 1.0f;
        holdCounter = minInterval;
    }
}

void BlastDetector::apply (float* const* channels, int numChannels, int i) noexcept
{
    if (i >= 0 && i < (int) hitMarks.size() && hitMarks[(std::size_t) i] != 0)
    {
        // An end mark only clears cutActive: the tail keeps its place and mix fades the cut out
        // over 30 ms, so the low end does not jump back.
        cutActive = hitMarks[(std::size_t) i] == markHit;
        if (cutActive)
        {
            cutCoef = markCoefs[(std::size_t) i];
            holdCounter = minInterval;
            tailEnv = 1.0f;
        }
        hitMarks[(std::size_t) i] = 0;
    }
    mix = std::clamp (mix + (cutActive ? fadeStep : -fadeStep), 0.0f, 1.0f);
    if (holdCounter < 1)
        tailEnv = std::max (tailFloor, tailEnv * cutCoef);
    else
        --holdCounter;

    // With the mix at 1 and the tail down to 0.25, 75 % of the low band is removed; at the floor
    // of 0.1 it is 90 %. During the hold the tail is 1, so the hit itself passes uncut.
    const float d = (1.0f - tailEnv) * mix;
    for (int c = 0; c < numChannels; ++c)
    {
        float& low = lowState[std::min (c, 1)];
        float& x = channels[c][i];
        x = sanitize (x);
        // The low band follows the input before the cut, and also while nothing is cut, so it is
        // already settled when a blast begins.
        low += (x - low) * lowCoef;
        if (d > 0.0f)
            x -= low * d;
    }
}
} // namespace ambrelo

namespace ambrelo
{
// Output and state must match apply called for each sample in turn, so a change to one belongs in
// the other.
void BlastDetector::applyRange (float* const* channels, int numChannels, int n) noexcept
{
    bool active = cutActive;
    float coef = cutCoef, tail = tailEnv, m = mix;
    int hold = holdCounter;
    float low[2] = { lowState[0], lowState[1] };
    const float lc = lowCoef, step = fadeStep;
    const int marked = std::min (n, (int) hitMarks.size());
    // No blast sounding, none fading and none marked in the chunk: the mix stays 0 (clamped from
    // below), so no sample is cut (a cut needs (1 - tail) * 0 above 0); the tail and the low
    // bands still move as below.
    if (! active && m == 0.0f && step >= 0.0f && (numChannels == 1 || numChannels == 2)
        && std::all_of (hitMarks.begin(), hitMarks.begin() + marked, [] (char v) { return v == 0; }))
    {
        // The channel count is a compile-time constant here, which lets the inner loop be
        // unrolled.
        const auto run = [&] <int C> (std::integral_constant<int, C>)
        {
            for (int i = 0; i < n; ++i)
            {
                if (hold < 1)
                    tail = std::max (tailFloor, tail * coef);
                else
                    --hold;
                for (int c = 0; c < C; ++c)
                {
                    float& x = channels[c][i];
                    x = sanitize (x);
                    low[c] += (x - low[c]) * lc;
                }
            }
        };
        if (numChannels == 2)
            run (std::integral_constant<int, 2> {});
        else
            run (std::integral_constant<int, 1> {});
        // mix, cutActive and cutCoef are not written back, as nothing on this path changes them.
        tailEnv = tail;
        holdCounter = hold;
        lowState[0] = low[0];
        lowState[1] = low[1];
        return;
    }
    for (int i = 0; i < n; ++i)
    {
        if (i < marked && hitMarks[(std::size_t) i] != 0)
        {
            active = hitMarks[(std::size_t) i] == markHit;
            if (active)
            {
                coef = markCoefs[(std::size_t) i];
                // The hit's own sample uses up the first hold count, so the tail stays at 1 for
                // minInterval samples, 960 at 48 kHz.
                hold = minInterval;
                tail = 1.0f;
            }
            hitMarks[(std::size_t) i] = 0;
        }
        m = std::clamp (m + (active ? step : -step), 0.0f, 1.0f);
        if (hold < 1)
            tail = std::max (tailFloor, tail * coef);
        else
            --hold;

        const float d = (1.0f - tail) * m;
        for (int c = 0; c < numChannels; ++c)
        {
            float& l = low[std::min (c, 1)];
            float& x = channels[c][i];
            x = sanitize (x);
            l += (x - l) * lc;
            if (d > 0.0f)
                x -= l * d;
        }
    }
    cutActive = active;
    cutCoef = coef;
    tailEnv = tail;
    mix = m;
    holdCounter = hold;
    lowState[0] = low[0];
    lowState[1] = low[1];
}
} // namespace ambrelo
