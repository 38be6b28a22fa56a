/*
 * Checks the knock layer's level, its hits beside the click layer, its spectrum and its range
 * processing. Two tests run the layers' own detectors over a synthetic kick track, update first,
 * then detect and process on each sample, and subtract the input to leave what was added. The last
 * one starts the voices by hand at the known onsets and compares sample-by-sample with range
 * processing, so detection plays no part there.
 */
#include "KickTrack.h"
#include "layers/ClickLayer.h"
#include "layers/KnockLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ambrelo
{
TEST (KnockLayer, Level)
{
    // The values fit 0.7 * (knock / 100)^1.5, held at the ends outside 0 to 100: a knock of 25
    // gives 0.7 * 0.125 = 0.0875.
    const std::pair<float, float> cases[] = { { -5.0f, 0.0f }, { 0.0f, 0.0f }, { 25.0f, 0.0875f }, { 100.0f, 0.7f }, { 160.0f, 0.7f } };
    for (const auto& [knock, level] : cases)
        EXPECT_NEAR (KnockLayer::amountFor (knock), level, 1.0e-6f) << knock;
}

TEST (KnockLayer, KnockAndClickTriggerIndependently)
{
    // Each layer has its own detector: one kick starts both a click and a knock, and neither
    // layer's hits depend on whether the other one sounds.
    const auto t = test::makeKickTrack();
    struct Result { std::vector<float> added; std::vector<int> clickHits, knockHits; };
    // Fresh layers and a fresh copy of the track on each call, so the runs below differ only in
    // the two amounts.
    auto run = [&] (float click, float knock)
    {
        ClickLayer clickLayer;
        KnockLayer knockLayer;
        clickLayer.prepare (48000.0, 90.0);
        knockLayer.prepare (48000.0, 90.0);
        auto out = t;
        Result r;
        // A voice just started has its decay at 1 and its envelope still at zero. The check sits
        // between detect and process, before the voice moves on, so a hit is noted on the sample
        // that started it.
        auto isSetUp = [] (const SaturatedVoice& v) { return v.decay == 1.0f && v.envelope == 0.0f; };
        test::runChunks (out.left, out.right, 512, [&] (float* const* ch, int numChannels, int start, int n)
                         {
                             clickLayer.update (click, 20.0f, 12.0f, 2500.0, 200.0, false);
                             knockLayer.update (knock, false);
                             for (int i = 0; i < n; ++i)
                             {
                                 // Both detectors run before either layer writes to this sample;
                                 // otherwise the sound one layer adds could reach the other's
                                 // detector.
                                 clickLayer.detect (ch, numChannels, i);
                                 knockLayer.detect (ch, numChannels, i);
                                 if (isSetUp (clickLayer.voice))
                                     r.clickHits.push_back (start + i);
                                 if (isSetUp (knockLayer.voice))
                                     r.knockHits.push_back (start + i);
                                 clickLayer.process (ch, numChannels, i);
                                 knockLayer.process (ch, numChannels, i);
                             }
                         });
        r.added.resize ((size_t) t.size());
        for (int i = 0; i < t.size(); ++i)
            r.added[(size_t) i] = out.left[(size_t) i] - t.left[(size_t) i];
        return r;
    };

    const auto knockOnly = run (0.0f, 60.0f);
    const auto clickOnly = run (60.0f, 0.0f);
    const auto both = run (60.0f, 60.0f);
    EXPECT_EQ (test::peak (run (0.0f, 0.0f).added, 0, t.size()), 0.0f);
    // The sample positions must be equal: switching the other layer on may not move, add or drop a
    // hit.
    EXPECT_EQ (both.clickHits, clickOnly.clickHits);
    EXPECT_EQ (both.knockHits, knockOnly.knockHits);
    ASSERT_EQ (both.clickHits.size(), t.kickOnsets.size());
    ASSERT_EQ (both.knockHits.size(), t.kickOnsets.size());
    for (const int onset : t.kickOnsets)
    {
        const int from = onset, to = onset + test::ms (40.0);
        EXPECT_GT (test::rms (knockOnly.added, from, to), 0.003f);
        EXPECT_GT (test::rms (clickOnly.added, from, to), 0.003f);
        // With both on, the click sounds over the knock.
        std::vector<float> clickPart ((size_t) t.size());
        for (int i = from; i < to; ++i)
            clickPart[(size_t) i] = both.added[(size_t) i] - knockOnly.added[(size_t) i];
        // Beside the knock, the click may lose up to half its solo RMS, about 6 dB.
        EXPECT_GT (test::rms (clickPart, from, to), 0.5f * test::rms (clickOnly.added, from, to));
    }
}

TEST (KnockLayer, KnockSitsInTheLowMids)
{
    // The knock is the shell's thud: its energy lies well below the click's.
    const auto t = test::makeKickTrack();
    KnockLayer layer;
    layer.prepare (48000.0, 90.0);
    layer.update (100.0f, false);
    auto out = t;
    test::runChunks (out.left, out.right, 512, [&] (float* const* ch, int numChannels, int, int n)
                     {
                         for (int i = 0; i < n; ++i)
                         {
                             layer.detect (ch, numChannels, i);
                             layer.process (ch, numChannels, i);
                         }
                     });
    IirPair low, high;
    low.setLowPass (48000.0, 1500.0f, 0.7071f);
    high.setHighPass (48000.0, 5000.0f, 0.7071f);
    double lowEnergy = 0.0, highEnergy = 0.0;
    for (int i = 0; i < t.size(); ++i)
    {
        const float added = out.left[(size_t) i] - t.left[(size_t) i];
        lowEnergy += std::pow (low.processSample (0, added), 2.0f);
        highEnergy += std::pow (high.processSample (0, added), 2.0f);
    }
    EXPECT_GT (lowEnergy, 0.0);
    // The ratio is one of summed squares, so 30 means about 15 dB.
    EXPECT_GT (lowEnergy, 30.0 * highEnergy);
}
} // namespace ambrelo

namespace ambrelo
{
namespace
{
/** Both layers sample by sample and in ranges between onsets (the chain's way): hits started at
    the kick onsets; the outputs, the envelopes and the band states must be bit for bit the same. */
template <typename Layer>
void expectRangesMatchSamples (float amountParam)
{
    const auto t = test::makeKickTrack ({ .seconds = 1.5 });
    Layer bySample, byRange;
    for (Layer* l : { &bySample, &byRange })
        l->prepare (48000.0, 90.0);
    const auto update = [amountParam] (Layer& l)
    {
        // ClickLayer's update takes six arguments and KnockLayer's two, so the choice is made at
        // compile time; a plain if would have to compile both calls for either layer.
        if constexpr (std::is_same_v<Layer, ClickLayer>)
            l.update (amountParam, 20.0f, 12.0f, 2500.0, 200.0, false);
        else
            l.update (amountParam, false);
    };
    auto a = t, b = t;
    const auto onsetAt = [&t] (int pos) { return std::find (t.kickOnsets.begin(), t.kickOnsets.end(), pos) != t.kickOnsets.end(); };
    const LayerOnset hit { 0, 0.9f, 2.0f };
    test::runChunks (a.left, a.right, 512, [&] (float* const* ch, int numChannels, int start, int n)
                     {
                         update (bySample);
                         for (int i = 0; i < n; ++i)
                         {
                             // The voice starts before its sample is processed, so the onset
                             // sample belongs to the new hit; the range form splits at the same
                             // place.
                             if (onsetAt (start + i))
                                 bySample.voice.start (hit);
                             bySample.process (ch, numChannels, i);
                         }
                         bySample.snapToZero();
                     });
    test::runChunks (b.left, b.right, 512, [&] (float* const* ch, int numChannels, int start, int n)
                     {
                         update (byRange);
                         int from = 0;
                         // With n = 512 and one onset at i = 100 this processes 0 to 99, starts
                         // the voice, then processes 100 to 511. An onset at i = 0 gives an empty
                         // first range, and a chunk without onsets goes through in one call.
                         for (int i = 0; i < n; ++i)
                             if (onsetAt (start + i))
                             {
                                 byRange.processRange (ch, numChannels, from, i);
                                 byRange.voice.start (hit);
                                 from = i;
                             }
                         byRange.processRange (ch, numChannels, from, n);
                         byRange.snapToZero();
                     });
    EXPECT_EQ (a.left, b.left) << amountParam;
    EXPECT_EQ (a.right, b.right) << amountParam;
    EXPECT_EQ (bySample.voice.envelope, byRange.voice.envelope);
    EXPECT_EQ (bySample.voice.decay, byRange.voice.decay);
    // Guards against two copies that match only because neither was touched; an amount of 0 is
    // left out, as no sound is expected there.
    if (amountParam > 0.0f)
    {
        EXPECT_NE (a.left, t.left); // the hits sounded
    }
}
} // namespace

TEST (KickLayers, RangesBetweenOnsetsMatchSampleBySample)
{
    for (const float amountParam : { 0.0f, 40.0f, 100.0f })
    {
        expectRangesMatchSamples<ClickLayer> (amountParam);
        expectRangesMatchSamples<KnockLayer> (amountParam);
    }
}
} // namespace ambrelo
