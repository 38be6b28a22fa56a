/*
 * Runs SighLayer in its two voices against synthetic drum hits, tones, noise and broken samples,
 * and checks its settings, output and inner state. The helpers at the top carry the load: an Owner
 * names a voice with its two frequencies, prepare() sets up a layer from it, step() feeds one
 * sample by the path that voice uses, and run() collects what comes out along with the hit
 * reports. The tests go from the settings made by prepare, through the amount, tune and duck laws,
 * to the behaviour over whole hits. Later ones run two layers side by side, block form against
 * per-sample form or spoiled input against unspoiled, where both must see the same samples in the
 * same order. Many comparisons are exact, so even a change that only alters rounding can fail
 * them.
 */
#include "dsp/SighLayer.h"

#include "support/AllocationCounter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using ambrelo::IirPair;
using ambrelo::SighLayer;
using namespace ambrelo::test;

constexpr double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
constexpr double twoPi = 2.0 * juce::MathConstants<double>::pi;

/** A voice as its owner prepares it. */
struct Owner
{
    const char* name;
    const SighLayer::Voice* voice;
    // What the pair means depends on the voice. The noise voice takes them as the centres of its
    // start and end bands, so the tom's 1800 to 900 runs downwards. The own-signal voice takes
    // them as high-pass and low-pass corners, so the snare's first must lie below its second.
    double firstHz, secondHz;
};
// Tests tell the voices apart by address (o == &tom), so a case has to point at these two objects;
// a copy of tom would be checked against the snare's numbers.
const Owner tom { "tom", &SighLayer::tomVoice, 1800.0, 900.0 };
const Owner snare { "snare", &SighLayer::snareVoice, 700.0, 4500.0 };

/** The layer's output per sample: the noise voice's breath, or the own-signal voice's breath of
    one channel (key and signal both that channel, as a plain test). */
struct Run
{
    // Both hold one entry per input sample, so an index into them is also a time in the input. The
    // swell is read after the step and is the value that sample left behind.
    std::vector<float> out, swell;
    std::vector<int> reports; // samples where the detector reported a hit
};

// Holds only on the very sample of a report, when the lockout counter has just been loaded with
// its full length; one sample later it has moved on. It must therefore be asked after every step,
// or hits are missed.
bool reported (const SighLayer& s)
{
    return s.detector.lockout == s.detector.lockoutSamples;
}

// The own-signal voice needs two calls: the gain is worked out from the key first, as an argument,
// and then applied to the band-limited signal. Only channel 0 is fed, so the filters of channel 1
// stay untouched here.
float step (SighLayer& s, float x)
{
    if (s.voice.source == SighLayer::Source::noise)
        return s.process (x);
    return s.breath (0, x, s.gainForKey (x));
}

Run run (SighLayer& s, const std::vector<float>& x)
{
    Run r;
    r.out.resize (x.size());
    r.swell.resize (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        r.out[i] = step (s, x[i]);
        r.swell[i] = s.swell;
        if (reported (s))
            r.reports.push_back ((int) i);
    }
    return r;
}

// The order matters. The amount law belongs to the voice (50 percent gives about 0.379 for the tom
// and 1.625 for the snare), so amountFor comes after s.prepare. setTune turns Hz into a phase step
// and needs the sample rate; a tune of 100 puts the sine at 250 Hz.
void prepare (SighLayer& s, const Owner& o, double sr, float percent = 100.0f)
{
    s.prepare (sr, o.firstHz, o.secondHz, *o.voice);
    s.amount = s.amountFor (percent);
    s.setTune (100.0);
}

// Designs a reference filter through the same setters and compares the five coefficients of the
// second-order section exactly. That works because both sides compute from the same float
// arguments; bandPass wins if both flags are set, and neither means low-pass.
bool sameDesign (const IirPair& actual, double sr, bool highPass, bool bandPass, float hz, float q)
{
    IirPair e;
    if (bandPass)
        e.setBandPass (sr, hz, q);
    else if (highPass)
        e.setHighPass (sr, hz, q);
    else
        e.setLowPass (sr, hz, q);
    for (int k = 0; k < 5; ++k)
        if (actual.coefficients->getRawCoefficients()[k] != e.coefficients->getRawCoefficients()[k])
            return false;
    return true;
}

/** A short 160 Hz knock (10 ms decay) at t = 50 ms, then silence: its ring is over fast. */
std::vector<float> knock (double sr, double seconds)
{
    std::vector<float> x ((size_t) (seconds * sr), 0.0f);
    // At 48 kHz this is sample 2400, which leaves 50 ms of silence ahead, so the knock is a
    // distinct onset.
    const int start = (int) (0.05 * sr);
    for (int i = start; i < (int) x.size(); ++i)
    {
        const double t = (i - start) / sr;
        // The pitch sits on the centre of the 160 Hz key band, so the detector sees the knock
        // well. After 100 ms the envelope is down to exp(-10), about 0.00005, so what is heard
        // later is the breath and not held back by a ring.
        x[(size_t) i] = (float) (0.8 * std::sin (twoPi * 160.0 * t) * std::exp (-t / 0.01));
    }
    return x;
}

// Filters from sample 0 but keeps only begin to end - 1, so the filter has settled on the real
// signal before the first kept sample. There is no range check: end must not exceed the length of
// x.
std::vector<float> bandPassed (const std::vector<float>& x, double sr, float hz, float q, int begin, int end)
{
    IirPair f;
    f.setBandPass (sr, hz, q);
    std::vector<float> y;
    for (int i = 0; i < end; ++i)
    {
        const float v = f.processSample (0, x[(size_t) i]);
        if (i >= begin)
            y.push_back (v);
    }
    return y;
}

TEST (SighLayer, PrepareSetsEachVoice)
{
    struct Case { const Owner* owner; double rate, firstHz, secondHz; float first, second; };
    // The last two fields are the frequencies after limiting. At 44.1 kHz the tom's bands both
    // stop at 0.4 of the rate, 17640 Hz. The snare's high-pass stops earlier, at 0.35 or 15435 Hz,
    // which keeps it below its low-pass at 17640 Hz even when both are asked for too high.
    for (auto c : { Case { &tom, 44100.0, 1800.0, 900.0, 1800.0f, 900.0f }, Case { &tom, 192000.0, 1800.0, 900.0, 1800.0f, 900.0f },
                    Case { &tom, 44100.0, 20000.0, 19000.0, 17640.0f, 17640.0f },
                    Case { &snare, 48000.0, 700.0, 4500.0, 700.0f, 4500.0f }, Case { &snare, 96000.0, 700.0, 4500.0, 700.0f, 4500.0f },
                    Case { &snare, 44100.0, 20000.0, 19000.0, 15435.0f, 17640.0f } })
    {
        const auto& v = *c.owner->voice;
        const double sr = c.rate;
        SCOPED_TRACE (testing::Message() << c.owner->name << " at " << sr << ", " << c.firstHz << " / " << c.secondHz);
        SighLayer s;
        // Set before prepare on purpose: the amount belongs to the caller, and preparing again
        // must not overwrite it.
        s.amount = 0.7f;
        s.prepare (sr, c.firstHz, c.secondHz, v);
        EXPECT_EQ (s.amount, 0.7f);
        EXPECT_EQ (s.sampleRate, sr);

        // The key band is the same for both voices and does not move with the rate or the two
        // frequencies.
        EXPECT_TRUE (sameDesign (s.keyFilter, sr, false, true, 160.0f, 0.6f));
        if (v.source == SighLayer::Source::noise)
        {
            EXPECT_TRUE (sameDesign (s.startBand, sr, false, true, c.first, 1.4f));
            EXPECT_TRUE (sameDesign (s.endBand, sr, false, true, c.second, 1.4f));
            EXPECT_TRUE (sameDesign (s.outputLowPass, sr, false, false, 5500.0f, 0.7071f));
        }
        else
        {
            EXPECT_TRUE (sameDesign (s.highPass, sr, true, false, c.first, 0.7071f));
            EXPECT_TRUE (sameDesign (s.lowPass, sr, false, false, c.second, 0.7071f));
        }

        EXPECT_FALSE (s.detector.historyMode || s.detector.blastMode);
        EXPECT_EQ (s.detector.onsetRatio, 2.2f);
        EXPECT_EQ (s.detector.floor, 0.002f);
        EXPECT_EQ (s.detector.velocityOffset, 0.40f);
        EXPECT_EQ (s.detector.velocityScale, 0.38f);
        EXPECT_EQ (s.detector.captureSamples, juce::roundToInt (v.captureMs * 0.001 * sr));
        // The lockout is 60 ms whatever the voice, 2880 samples at 48 kHz, while the capture time
        // above comes from the voice.
        EXPECT_EQ (s.detector.lockoutSamples, juce::roundToInt (0.06 * sr));

        using ambrelo::EnvFollower;
        EXPECT_EQ (s.keyEnvelope.attackCoef, EnvFollower::coefficient (1.0f, sr));
        EXPECT_EQ (s.keyEnvelope.releaseCoef, EnvFollower::coefficient (c.owner == &tom ? 70.0f : 60.0f, sr));
        EXPECT_EQ (s.inputEnvelope.attackCoef, EnvFollower::coefficient (3.0f, sr));
        EXPECT_EQ (s.inputEnvelope.releaseCoef, EnvFollower::coefficient (2500.0f, sr));

        // Time constants in seconds. For the tom at 44.1 kHz the rise spans 1984.5 samples, giving
        // a coefficient of about 0.000504, and the decay 14112 samples, giving a factor just below
        // 1.
        const double rise = c.owner == &tom ? 0.045 : 0.035, decay = c.owner == &tom ? 0.32 : 0.28;
        EXPECT_FLOAT_EQ (s.riseCoefficient, (float) (1.0 - std::exp (-1.0 / (rise * sr))));
        EXPECT_FLOAT_EQ (s.decayFactor, (float) std::exp (-1.0 / (decay * sr)));
        EXPECT_FLOAT_EQ (s.sampleTime, (float) (1.0 / sr));
        EXPECT_EQ (s.holdSamples, c.owner == &tom ? 0 : juce::roundToInt (0.025 * sr));
        // No tune has been set yet, so this pins the sine that prepare leaves: 500 Hz, the same as
        // a tune of 200 Hz would give at the factor of 2.5.
        EXPECT_DOUBLE_EQ (s.phaseStep, 500.0 * twoPi / sr);
    }
}

TEST (SighLayer, AmountLawOfEachVoice)
{
    struct Case { const Owner* owner; float percent, amount; };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected values follow a power law: percent / 100 to the power 1.4 for the tom (0.5
    // gives 0.3789) and 4 times the power 1.3 for the snare (0.3 gives 0.8362). The percentage is
    // held to 0 to 100 first, and a NaN counts as 0.
    for (auto c : { Case { &tom, 0.0f, 0.0f }, Case { &tom, 50.0f, 0.378929f }, Case { &tom, 100.0f, 1.0f }, Case { &tom, 180.0f, 1.0f },
                    Case { &tom, -20.0f, 0.0f }, Case { &tom, nan, 0.0f }, Case { &snare, 30.0f, 0.836214f },
                    Case { &snare, 50.0f, 1.624504f }, Case { &snare, 100.0f, 4.0f }, Case { &snare, 300.0f, 4.0f }, Case { &snare, nan, 0.0f } })
    {
        SighLayer s;
        s.prepare (48000.0, c.owner->firstHz, c.owner->secondHz, *c.owner->voice);
        EXPECT_NEAR (s.amountFor (c.percent), c.amount, 1e-5f) << c.owner->name << " " << c.percent;
    }
}

TEST (SighLayer, SineFollowsTheTuneWithinItsLimits)
{
    struct Case { double rate, tuneHz, sineHz; };
    // The sine is 2.5 times the tune, held between 100 Hz and the lower of 10 kHz and a fifth of
    // the rate. So 20 Hz gives 50 and is raised to 100, while 4000 Hz gives 10000, which 192 kHz
    // allows but 44.1 kHz cuts to 8820. A NaN falls to the lower limit.
    for (auto c : { Case { 48000.0, 55.0, 137.5 }, Case { 48000.0, 280.0, 700.0 }, Case { 48000.0, 20.0, 100.0 },
                    Case { 44100.0, 4000.0, 8820.0 }, Case { 192000.0, 4000.0, 10000.0 },
                    Case { 48000.0, std::numeric_limits<double>::quiet_NaN(), 100.0 } })
    {
        SighLayer s;
        s.prepare (c.rate, tom.firstHz, tom.secondHz);
        s.setTune (c.tuneHz);
        EXPECT_NEAR (s.phaseStep, c.sineHz * twoPi / c.rate, 1e-12) << c.tuneHz;
    }

    // And it is heard: in the tail a 55 Hz tom's breath carries 137.5 Hz, well above its
    // neighbourhood (the noise bands are far up).
    SighLayer s;
    prepare (s, tom, 48000.0);
    s.setTune (55.0);
    const auto r = run (s, knock (48000.0, 1.0));
    // Starts 200 ms after the report, when the knock has died away. at() makes a missed hit throw,
    // which fails the test, where plain indexing would read past an empty vector.
    const int from = r.reports.at (0) + 9600;
    const float tone = toneLevel (r.out, 48000.0, 137.5, from);
    EXPECT_GT (toDb (tone / toneLevel (r.out, 48000.0, 190.0, from)), 12.0f);
    EXPECT_GT (toDb (tone / toneLevel (r.out, 48000.0, 100.0, from)), 12.0f);
}

TEST (SighLayer, AmountZeroIsSilentWhileTheEnvelopeRuns)
{
    // Raised mid-tail, the amount joins the tail at its present level.
    for (const auto* o : { &tom, &snare })
    {
        SCOPED_TRACE (o->name);
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .seconds = 1.5 });
        SighLayer late, always;
        // Both layers hear the same hits and differ only in the amount, so any difference in swell
        // or velocity would mean that the amount reaches into the envelope.
        prepare (late, *o, 48000.0, 0.0f);
        prepare (always, *o, 48000.0, 100.0f);
        const int raise = hits.onsets[1] + 14400; // 300 ms into the second tail
        std::vector<float> a (hits.size()), b (hits.size());
        int reports = 0;
        for (int i = 0; i < hits.size(); ++i)
        {
            if (i == raise)
                late.amount = late.amountFor (100.0f);
            a[(size_t) i] = step (late, hits.left[(size_t) i]);
            b[(size_t) i] = step (always, hits.left[(size_t) i]);
            reports += reported (late) ? 1 : 0;
            ASSERT_EQ (late.swell, always.swell) << i;
            ASSERT_EQ (late.velocity, always.velocity) << i;
            if (i < raise)
            {
                ASSERT_EQ (a[(size_t) i], 0.0f) << i;
            }
        }
        EXPECT_EQ (reports, (int) hits.onsets.size());
        // The 100 ms before the raise must really sound in the reference, otherwise the ratio
        // below would compare silence with silence.
        const float before = rms (b, raise - 4800, raise);
        EXPECT_GT (before, 0.0f);
        // The snare shapes the input itself, so the two layers must agree closely once the amounts
        // are equal. The tom's noise is only held to the same level within 1.5 dB, not to the same
        // samples.
        EXPECT_NEAR (toDb (rms (a, raise, raise + 4800) / rms (b, raise, raise + 4800)), 0.0f, o == &tom ? 1.5f : 0.01f);
    }
}

TEST (SighLayer, SilentWithoutHitsWhateverTheLevel)
{
    // Cymbal wash and a steady low tone, each faded in at 60 dB a second, up to full scale. The
    // detector may take a swell of the wash for a hit, but the breath waits for a ring that
    // never fades.
    for (const auto* o : { &tom, &snare })
        for (float level : { 0.001f, 0.1f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << o->name << " at " << level);
            auto wash = cymbal (240000, level, 5);
            auto tone = sine (240000, 48000.0, 160.0, level);
            // Runs from 10^-6 at the first sample through 10^-3 after one second to 1 after two,
            // so the material comes in without the jump that would itself be an onset.
            for (auto* x : { &wash, &tone })
                for (int i = 0; i < 96000; ++i)
                    (*x)[(size_t) i] *= std::pow (10.0f, -6.0f + 3.0f * (float) i / 48000.0f);
            for (auto* x : { &wash, &tone })
            {
                SighLayer s;
                prepare (s, *o, 48000.0);
                const auto r = run (s, *x);
                // Only the steady tone must go without a report. The wash may trigger the
                // detector, and what counts there is that the output stays at exactly 0.
                if (x == &tone)
                {
                    EXPECT_TRUE (r.reports.empty());
                }
                EXPECT_EQ (peak (r.out, 0, (int) r.out.size()), 0.0f);
            }
        }
}

TEST (SighLayer, DuckIsASmoothstepOverTheRingRatio)
{
    struct Case { const Owner* owner; float ratio, duck; };
    // With u = (ratio - start) / width held to 0 to 1, the duck is 1 - (3u² - 2u³). The tom starts
    // at 0.08 with a width of 0.42, so 0.185 gives u = 0.25 and 1 - 0.15625 = 0.84375. The snare
    // starts at 0.12 with a width of 0.40.
    for (auto c : { Case { &tom, 0.0f, 1.0f }, Case { &tom, 0.08f, 1.0f }, Case { &tom, 0.29f, 0.5f }, Case { &tom, 0.1850f, 0.84375f },
                    Case { &tom, 0.5f, 0.0f }, Case { &tom, 1.0f, 0.0f }, Case { &snare, 0.12f, 1.0f }, Case { &snare, 0.32f, 0.5f },
                    Case { &snare, 0.52f, 0.0f }, Case { &snare, 0.9f, 0.0f } })
    {
        SighLayer s;
        s.prepare (48000.0, c.owner->firstHz, c.owner->secondHz, *c.owner->voice);
        EXPECT_NEAR (s.duckFor (c.ratio), c.duck, 1e-5f) << c.owner->name << " " << c.ratio;
    }
}

TEST (SighLayer, BreathFollowsEveryHitOnceTheRingHasFaded)
{
    // On drum hits at every rate: each hit is reported once; from the report the breath starts
    // again from nothing and stays exactly silent while the key band rings at half its slow
    // level or more; later in the tail it is clearly there.
    struct Case { const Owner* owner; Drum drum; };
    for (auto [o, drum] : { Case { &tom, Drum::kick }, Case { &tom, Drum::snare }, Case { &snare, Drum::snare } })
            for (double sr : rates)
            {
                SCOPED_TRACE (testing::Message() << o->name << (drum == Drum::kick ? " on kick" : " on snare") << " at " << sr);
                const auto hits = makeHitTrain ({ .drum = drum, .sampleRate = sr, .seconds = 2.6 });
                SighLayer s;
                prepare (s, *o, sr);
                // The ratio of key envelope to slow level at which the duck reaches 0: 0.5 for the
                // tom and 0.52 for the snare.
                const float full = o->voice->duckStart + o->voice->duckWidth;
                std::vector<float> out (hits.size());
                std::vector<int> reports;
                int heldBack = 0;
                for (int i = 0; i < hits.size(); ++i)
                {
                    out[(size_t) i] = step (s, hits.left[(size_t) i]);
                    if (reported (s))
                        reports.push_back (i);
                    // The small floor leaves out the silence before the first hit, where both
                    // levels are near 0 and their ratio says nothing.
                    if (s.detector.level > 1.0e-6f && s.keyEnvelope.value >= full * s.detector.level)
                    {
                        ASSERT_EQ (out[(size_t) i], 0.0f) << i;
                        ++heldBack;
                    }
                }
                ASSERT_EQ (reports.size(), hits.onsets.size());
                // Asks for more than 10 ms of held-back samples per hit on average, so that the
                // silence check in the loop cannot pass merely because it was never reached.
                EXPECT_GT (heldBack, (int) (0.01 * sr) * (int) reports.size());
                for (size_t h = 0; h < reports.size(); ++h)
                {
                    const int report = reports[h];
                    // The level window needs 400 ms after the report. Once one hit is too close to
                    // the end, all later ones are too, hence break and not continue.
                    if (report + (int) (0.4 * sr) > hits.size())
                        break;
                    EXPECT_LT (report - hits.onsets[h], (int) (0.01 * sr)) << h;
                    EXPECT_EQ (peak (out, report + s.holdSamples, report + (int) (0.015 * sr)), 0.0f) << h;
                    // Measured from 200 to 400 ms after the report, when the ring has faded, and
                    // set against the first 100 ms of the drum itself. The breath must lie less
                    // than 30 dB below that and still be quieter than the drum.
                    const float level = rms (out, report + (int) (0.2 * sr), report + (int) (0.4 * sr));
                    const float drumLevel = rms (hits.left, hits.onsets[h], hits.onsets[h] + (int) (0.1 * sr));
                    EXPECT_GT (toDb (level / drumLevel), -30.0f) << h;
                    EXPECT_LT (toDb (level / drumLevel), 0.0f) << h;
                }
                EXPECT_TRUE (allFinite (out));
            }
}

TEST (SighLayer, ANewHitReplacesTheTail)
{
    // The Tom's tail restarts from nothing when the hit is reported, the Snare's 25 ms later;
    // until then the old one decays on.
    for (const auto* o : { &tom, &snare })
        for (double sr : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << o->name << " at " << sr);
            const auto hits = makeHitTrain ({ .drum = Drum::kick, .sampleRate = sr, .seconds = 0.6, .intervalMs = 250.0 });
            SighLayer s;
            prepare (s, *o, sr);
            const auto r = run (s, hits.left);
            ASSERT_EQ (r.reports.size(), 3u);
            // The sample of the report already counts as the first of the hold, hence the - 1: at
            // 192 kHz the snare's hold is 4800 samples and the new tail begins 4799 after the
            // report.
            const int delay = o == &tom ? 0 : s.holdSamples - 1;
            for (size_t h = 1; h < r.reports.size(); ++h)
            {
                const int start = r.reports[h] + delay;
                // The first hit is left out of this loop because no older tail precedes it. For
                // later ones the old tail must still be well up just before the restart, or a
                // restart from nothing could not be told from one that carries on.
                EXPECT_GT (r.swell[(size_t) start - 1], 0.2f);
                for (int i = r.reports[h]; i < start; ++i)
                    ASSERT_LT (r.swell[(size_t) i], r.swell[(size_t) i - 1]) << i;
                // A rise towards 1 that begins at exactly 0 lands on the coefficient itself in its
                // first step. Any remainder of the old tail would give another value, so this is
                // an exact comparison.
                EXPECT_EQ (r.swell[(size_t) start], s.riseCoefficient);
            }
            EXPECT_LE (*std::max_element (r.swell.begin(), r.swell.end()), 1.0f);
        }
}

TEST (SighLayer, NoiseGlidesFromTheFirstBandToTheSecondIn400ms)
{
    // Level-free measure of the colour: the 1800 Hz share over the 900 Hz share of the breath.
    const double sr = 48000.0;
    SighLayer s;
    prepare (s, tom, sr);
    s.setTune (40.0); // the sine at 100 Hz, out of the way
    const auto r = run (s, knock (sr, 1.6));
    ASSERT_EQ (r.reports.size(), 1u);
    const int t0 = r.reports[0];
    // Times are seconds after the report. Both shares are taken over the same stretch, so the
    // fading of the tail cancels in their ratio and only the colour is left.
    auto colour = [&] (double fromS, double toS) {
        const int a = t0 + (int) (fromS * sr), b = t0 + (int) (toS * sr);
        const auto high = bandPassed (r.out, sr, 1800.0f, 3.0f, a, b), low = bandPassed (r.out, sr, 900.0f, 3.0f, a, b);
        return toDb (rms (high, 0, (int) high.size()) / rms (low, 0, (int) low.size()));
    };
    // The early window lies in the first third of the 400 ms glide, the other two after its end.
    // Two late windows are needed to show that the colour has stopped moving and not just passed
    // the right value. The last one ends 1.3 s after the report, inside the 1.6 s input.
    const float early = colour (0.04, 0.12), late = colour (0.5, 0.9), later = colour (0.9, 1.3);

    // The same measure on noise through the second band alone.
    IirPair band, top;
    band.setBandPass (sr, 900.0f, 1.4f);
    top.setLowPass (sr, 5500.0f, 0.7071f);
    auto second = whiteNoise ((int) sr, 1.0f, 9);
    for (auto& v : second)
        v = top.processSample (0, band.processSample (0, v));
    // Drops the first 4800 samples, 100 ms, in which the filters settle.
    const auto high = bandPassed (second, sr, 1800.0f, 3.0f, 4800, (int) sr), low = bandPassed (second, sr, 900.0f, 3.0f, 4800, (int) sr);
    const float secondOnly = toDb (rms (high, 0, (int) high.size()) / rms (low, 0, (int) low.size()));

    EXPECT_GT (early, late + 6.0f);
    EXPECT_NEAR (late, secondOnly, 1.5f);
    EXPECT_NEAR (later, late, 1.5f);
}

TEST (SighLayer, OwnSignalIsTheBandLimitedDrumTimesTheGain)
{
    // Stereo, on every frame, also while the gain is 0: the filters never skip a sample.
    for (double sr : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sr);
        const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 1.2 });
        SighLayer s;
        prepare (s, snare, sr, 30.0f);
        // The reference filters run on every sample whatever the gain, high-pass first, as the
        // layer must. If the layer rested its filters while silent, their states would drift apart
        // and the next sounding sample would differ.
        IirPair hp, lp;
        hp.setHighPass (sr, 700.0f, 0.7071f);
        lp.setLowPass (sr, 4500.0f, 0.7071f);
        int sounding = 0;
        for (int i = 0; i < hits.size(); ++i)
        {
            // The key is the dry left channel; the signal a processed copy of the drum.
            const float in[2] = { 0.5f * hits.left[(size_t) i], hits.right[(size_t) i] };
            const float g = s.gainForKey (hits.left[(size_t) i]);
            ASSERT_GE (g, 0.0f);
            // The gain never exceeds the amount, here about 0.836 for 30 percent, however loud the
            // key is.
            ASSERT_LE (g, s.amount);
            sounding += g > 0.0f ? 1 : 0;
            for (int c = 0; c < 2; ++c)
                ASSERT_EQ (s.breath (c, in[c], g), lp.processSample (c, hp.processSample (c, in[c])) * g) << i << " " << c;
        }
        EXPECT_GT (sounding, hits.size() / 2);
    }
}

TEST (SighLayer, BreathBlockIsTheBreathOfEverySample)
{
    // The block forms (gains, then breath) against the per-sample ones, bit for bit, over runs
    // of any length and through a NaN, an infinity and near-overflow samples.
    const double sr = 48000.0;
    auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 1.2 });
    // The right channel is only ever signal, never key, so these two test the breath alone. The
    // large values on the left reach the gains and the breath of channel 0.
    hits.right[5000] = std::numeric_limits<float>::quiet_NaN();
    hits.right[5003] = std::numeric_limits<float>::infinity();
    for (int k = 0; k < 8; ++k)
        hits.left[(size_t) (9000 + k)] = k % 2 ? 3.0e38f : -3.0e38f;
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        SighLayer perSample, block;
        prepare (perSample, snare, sr, 30.0f);
        prepare (block, snare, sr, 30.0f);
        // The scratch buffers must hold the longest run. The lengths follow run % 700 + 37, which
        // is at most 736.
        std::vector<float> gains ((size_t) hits.size()), blockGains (800), outLeft (800), outRight (800);
        // All per-sample gains are worked out before any breath is asked for, which also requires
        // that the breath calls do not feed back into the gains.
        for (int i = 0; i < hits.size(); ++i)
            gains[(size_t) i] = perSample.gainForKey (hits.left[(size_t) i]);
        int sounding = 0;
        for (int start = 0, run = 1; start < hits.size(); start += run, run = run % 700 + 37)
        {
            const int n = std::min (run, hits.size() - start);
            const float* in[2] = { hits.left.data() + start, hits.right.data() + start };
            float* out[2] = { outLeft.data(), outRight.data() };
            block.gainsForKeys (hits.left.data() + start, blockGains.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (blockGains[(size_t) i], gains[(size_t) (start + i)]) << start + i;
            block.breathBlock (in, channels, blockGains.data(), out, n);
            for (int c = 0; c < channels; ++c)
            {
                const auto& x = c == 0 ? hits.left : hits.right;
                const auto& o = c == 0 ? outLeft : outRight;
                for (int i = 0; i < n; ++i)
                {
                    const float g = gains[(size_t) (start + i)];
                    sounding += g > 0.0f ? 1 : 0;
                    // The call inside the check also advances the reference filters, so it must
                    // happen exactly once per sample and channel. Since a NaN never equals itself,
                    // a match also means that no NaN came out.
                    ASSERT_EQ (o[(size_t) i], perSample.breath (c, x[(size_t) (start + i)], g)) << start + i << " " << c;
                }
            }
        }
        EXPECT_GT (sounding, channels * hits.size() / 2);
    }
}

TEST (SighLayer, GainsForKeysTakeTheKeyBandAheadAsEverySampleWould)
{
    // The block form filters the keys ahead of the envelope: through NaN, infinities and
    // near-overflow keys, and for both voices, its gains and the states it leaves are those of
    // the per-sample calls.
    const double sr = 48000.0;
    auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 1.0 });
    hits.left[7000] = std::numeric_limits<float>::quiet_NaN();
    hits.left[7001] = std::numeric_limits<float>::infinity();
    hits.left[12000] = -std::numeric_limits<float>::infinity();
    for (int k = 0; k < 6; ++k)
        hits.left[(size_t) (20000 + k)] = k % 2 ? 3.0e38f : -3.0e38f;
    for (const auto* o : { &tom, &snare })
    {
        SCOPED_TRACE (o->name);
        SighLayer perSample, block;
        prepare (perSample, *o, sr, 40.0f);
        prepare (block, *o, sr, 40.0f);
        std::vector<float> gains (700);
        int sounding = 0;
        // Lengths go 3, 22, 155, 395 and so on, never above 691, so the 700 gains suffice and the
        // run borders fall at ever different places around the bad samples.
        for (int start = 0, run = 3; start < hits.size(); start += run, run = run * 7 % 691 + 1)
        {
            const int n = std::min (run, hits.size() - start);
            block.gainsForKeys (hits.left.data() + start, gains.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float g = perSample.gainForKey (hits.left[(size_t) (start + i)]);
                ASSERT_EQ (gains[(size_t) i], g) << start + i;
                sounding += g > 0.0f ? 1 : 0;
            }
            // States are compared after every run as well as the gains, because a wrong state can
            // stay hidden while the gain is 0 and show up only at a later hit.
            ASSERT_EQ (block.keyFilter.filters[0].s1, perSample.keyFilter.filters[0].s1) << start;
            ASSERT_EQ (block.keyFilter.filters[0].s2, perSample.keyFilter.filters[0].s2) << start;
            ASSERT_EQ (block.keyEnvelope.value, perSample.keyEnvelope.value) << start;
            ASSERT_EQ (block.inputEnvelope.value, perSample.inputEnvelope.value) << start;
            ASSERT_EQ (block.swell, perSample.swell) << start;
            ASSERT_EQ (block.detector.level, perSample.detector.level) << start;
        }
        EXPECT_GT (sounding, hits.size() / 4);
    }
}

TEST (SighLayer, GainsForKeysAtAmountZeroMoveTheTailAsEverySampleWould)
{
    // Silent, the block form skips the gains but still moves the tail, the input envelope and
    // the detector as the per-sample calls do: raised mid-tail (between two runs), it carries on
    // from the same state, for both voices and in runs of many lengths.
    const double sr = 48000.0;
    const auto hits = makeHitTrain ({ .drum = Drum::snare, .sampleRate = sr, .seconds = 1.5 });
    const int raise = hits.onsets[1] + 14400; // 300 ms into the second tail
    for (const auto* o : { &tom, &snare })
    {
        SCOPED_TRACE (o->name);
        SighLayer perSample, block;
        prepare (perSample, *o, sr, 0.0f);
        prepare (block, *o, sr, 0.0f);
        std::vector<float> gains (700);
        int sounding = 0;
        // The run length and the samples taken are kept apart: n may be cut short by the raise or
        // the end of the input, while run goes on through its sequence, at most 389.
        for (int start = 0, run = 5, n = 0; start < hits.size(); start += n, run = run * 11 % 389 + 1)
        {
            n = std::min (run, hits.size() - start);
            if (start < raise && start + n > raise)
                n = raise - start; // the raise falls between two runs
            // Because a run that would cross the raise is cut at it, some run starts exactly here,
            // and both layers get the new amount before the same sample.
            if (start == raise)
                perSample.amount = block.amount = block.amountFor (60.0f);
            block.gainsForKeys (hits.left.data() + start, gains.data(), n);
            for (int i = 0; i < n; ++i)
            {
                const float g = perSample.gainForKey (hits.left[(size_t) (start + i)]);
                // Compares bits because 0.0f == -0.0f holds for floats: silence has to be the same
                // zero in both forms.
                ASSERT_EQ (std::bit_cast<std::uint32_t> (gains[(size_t) i]), std::bit_cast<std::uint32_t> (g)) << start + i;
                sounding += g > 0.0f ? 1 : 0;
            }
            ASSERT_EQ (block.swell, perSample.swell) << start;
            ASSERT_EQ (block.decay, perSample.decay) << start;
            ASSERT_EQ (block.sinceHit, perSample.sinceHit) << start;
            ASSERT_EQ (block.velocity, perSample.velocity) << start;
            ASSERT_EQ (block.holdCounter, perSample.holdCounter) << start;
            ASSERT_EQ (block.inputEnvelope.value, perSample.inputEnvelope.value) << start;
            ASSERT_EQ (block.keyEnvelope.value, perSample.keyEnvelope.value) << start;
            ASSERT_EQ (block.detector.level, perSample.detector.level) << start;
        }
        EXPECT_GT (sounding, 0); // the raised layer is heard
    }
}

TEST (SighLayer, NonFiniteInputLeavesNoTrace)
{
    for (const auto* o : { &tom, &snare })
        for (double sr : { 44100.0, 192000.0 })
        {
            SCOPED_TRACE (testing::Message() << o->name << " at " << sr);
            auto hits = makeHitTrain ({ .drum = Drum::kick, .sampleRate = sr, .seconds = 2.6 });
            const auto clean = hits.left;
            const int bad = hits.onsets[0] + (int) (0.3 * sr); // inside the first tail
            hits.left[(size_t) bad] = std::numeric_limits<float>::quiet_NaN();
            hits.left[(size_t) bad + 3] = std::numeric_limits<float>::infinity();
            hits.left[(size_t) bad + 9] = -std::numeric_limits<float>::infinity();
            SighLayer s, reference;
            prepare (s, *o, sr);
            prepare (reference, *o, sr);
            const auto r = run (s, hits.left), ref = run (reference, clean);
            EXPECT_TRUE (allFinite (r.out));
            // The bad samples may neither set off a hit nor swallow one, so the reports must match
            // the undisturbed run index for index.
            EXPECT_EQ (r.reports, ref.reports);
            // Takes the last report but one, so the window starts at a later hit than the one that
            // was spoiled and shows whether any damage stayed behind.
            const int last = ref.reports[ref.reports.size() - 2], end = last + (int) (0.45 * sr);
            EXPECT_NEAR (toDb (rms (r.out, last, end) / rms (ref.out, last, end)), 0.0f, o == &tom ? 1.0f : 0.01f);

            // Near-overflow samples come out finite as well.
            std::vector<float> huge (256);
            for (size_t k = 0; k < huge.size(); ++k)
                huge[k] = k % 2 ? 3.0e38f : -3.0e38f;
            EXPECT_TRUE (allFinite (run (s, huge).out));
            const float g = s.gainForKey (-3.0e38f);
            EXPECT_TRUE (std::isfinite (g));
            // A gain of 4 is the snare's full amount. A whole 3.0e38 times 4 would be 1.2e39, out
            // of float range, yet the result has to be finite.
            EXPECT_TRUE (std::isfinite (s.breath (0, 3.0e38f, 4.0f)));
            EXPECT_TRUE (std::isfinite (s.breath (1, std::numeric_limits<float>::quiet_NaN(), 4.0f)));
        }
}

TEST (SighLayer, AllocatesNothingWhileRunning)
{
    const auto hits = makeHitTrain ({ .drum = Drum::kick, .sampleRate = 96000.0, .seconds = 0.5 });
    SighLayer tomLayer, snareLayer;
    tomLayer.prepare (96000.0, 1800.0, 900.0);
    snareLayer.prepare (96000.0, 700.0, 4500.0, SighLayer::snareVoice);
    // Built after the hits and both prepare calls, which may allocate. From here on everything
    // must do without, including setting the amount and tune, snapToZero and reset.
    AllocationCounter counter;
    tomLayer.amount = tomLayer.amountFor (60.0f);
    tomLayer.setTune (110.0);
    snareLayer.amount = snareLayer.amountFor (30.0f);
    float sum = 0.0f;
    for (int i = 0; i < hits.size(); ++i)
    {
        const float g = snareLayer.gainForKey (hits.left[(size_t) i]);
        sum += std::abs (tomLayer.process (hits.left[(size_t) i])) + std::abs (snareLayer.breath (0, hits.left[(size_t) i], g))
               + std::abs (snareLayer.breath (1, hits.right[(size_t) i], g));
    }
    tomLayer.snapToZero();
    snareLayer.snapToZero();
    tomLayer.reset();
    snareLayer.reset();
    EXPECT_EQ (counter.total(), 0);
    // Shows that the layers really sounded, so the count of 0 was not reached by idle code.
    EXPECT_GT (sum, 0.0f);
}
} // namespace
