/*
 * Wraps the kick layers, the blast detector and the snare duck behind one interface, so a test can
 * drive them alike. run cuts a track into chunks and hands them to the virtual chunk, which works
 * on the channels in place and ends with snapToZero. prepare has to come before run, and
 * allKickLayers builds the set.
 */
#include "KickLayerHarness.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace ambrelo::test
{
void KickLayerHarness::run (KickTrack& t, int maxBlock)
{
    // runChunks passes on only left and right, so the snare reference is advanced by start here to
    // stay in step with them.
    runChunks (t.left, t.right, maxBlock, [&] (float* const* ch, int numChannels, int start, int n)
               { chunk (ch, numChannels, n, t.snareRef.data() + start, start); });
}

std::vector<float> testBodySample()
{
    // 7200 samples are 150 ms at 48000 Hz. With the 80 ms decay the envelope has fallen from 0.7
    // to about 0.11 by the end.
    std::vector<float> x (7200);
    for (size_t k = 0; k < x.size(); ++k)
    {
        const double t = (double) k / 48000.0;
        x[k] = (float) (0.7 * std::sin (2.0 * std::numbers::pi * 55.0 * t) * std::exp (-t / 0.08));
    }
    return x;
}

namespace
{
/** A layer that detects and then adds its sound, sample by sample. */
template <typename Layer>
struct DetectAndAdd final : KickLayerHarness
{
    Layer layer;
    std::string label;
    // The layers take different arguments in prepare and update, so these two callbacks bind them
    // and the template needs only detect, process and snapToZero.
    std::function<void (Layer&, double)> prepareLayer;
    std::function<void (Layer&)> updateLayer;

    DetectAndAdd (std::string name, std::function<void (Layer&, double)> p, std::function<void (Layer&)> u)
        : label (std::move (name)), prepareLayer (std::move (p)), updateLayer (std::move (u)) {}

    std::string name() const override { return label; }
    void prepare (double sr, int) override { prepareLayer (layer, sr); }
    void chunk (float* const* ch, int numChannels, int n, const float*, std::int64_t) override
    {
        updateLayer (layer);
        for (int i = 0; i < n; ++i)
        {
            // Detection comes first because process writes to the same buffer: the other way
            // round, the layer would detect its own sound at sample i.
            layer.detect (ch, numChannels, i);
            layer.process (ch, numChannels, i);
        }
        layer.snapToZero();
    }
};

struct Body final : KickLayerHarness
{
    BodyLayer layer;
    std::string name() const override { return "body"; }
    void prepare (double sr, int) override
    {
        // The bytes last only until prepare returns, so the layer may not rely on them later. The
        // sample is built for 48000 Hz whatever sr is.
        const auto bytes = wavBytes (testBodySample());
        layer.prepare (sr, bytes.data(), bytes.size());
    }
    void chunk (float* const* ch, int numChannels, int n, const float*, std::int64_t) override
    {
        layer.update (60.0f, 6.0f);
        for (int i = 0; i < n; ++i)
            layer.process (ch, numChannels, i);
        layer.snapToZero();
    }
};

struct Blast final : KickLayerHarness
{
    BlastDetector detector;
    std::string name() const override { return "blast"; }
    KickTrackSettings track() const override
    {
        // Replaces the default track with short hits 70 ms apart, about 14 a second, to give the
        // detector a fast run.
        KickTrackSettings s;
        s.kickIntervalMs = 70.0;
        s.kickDecayMs = 15.0;
        return s;
    }
    void prepare (double sr, int maxBlock) override { detector.prepare (sr, maxBlock); }
    void chunk (float* const* ch, int numChannels, int n, const float*, std::int64_t) override
    {
        // Two passes, unlike the other layers: the whole chunk is detected before apply changes
        // any of it.
        for (int i = 0; i < n; ++i)
            detector.detect (ch, numChannels, i);
        for (int i = 0; i < n; ++i)
            detector.apply (ch, numChannels, i);
        detector.snapToZero();
    }
};

struct Duck final : KickLayerHarness
{
    SnareDuck duck;
    std::string name() const override { return "snare duck"; }
    void prepare (double sr, int) override { duck.prepare (sr); }
    void chunk (float* const* ch, int numChannels, int n, const float* snare, std::int64_t pos) override
    {
        duck.update (12.0f);
        for (int i = 0; i < n; ++i)
        {
            // The own hit is noted before apply can alter the sample. snare counts from the
            // chunk's start, while pos + i counts from the track's, so timing carries over chunk
            // borders: in a chunk at 512, i = 3 reads snare[3] at position 515.
            duck.noteOwnHit (ch, numChannels, i, pos + i);
            duck.apply (ch, numChannels, i, snare[i], pos + i);
        }
        duck.snapToZero();
    }
};
} // namespace

std::vector<std::unique_ptr<KickLayerHarness>> allKickLayers()
{
    // Each call makes new instances owned by the caller, so no state passes from one test to
    // another.
    std::vector<std::unique_ptr<KickLayerHarness>> all;
    all.push_back (std::make_unique<DetectAndAdd<ClickLayer>> (
        "click", [] (ClickLayer& l, double sr) { l.prepare (sr, 90.0); },
        [] (ClickLayer& l) { l.update (70.0f, 20.0f, 12.0f, 2500.0, 200.0, false); }));
    all.push_back (std::make_unique<DetectAndAdd<KnockLayer>> (
        "knock", [] (KnockLayer& l, double sr) { l.prepare (sr, 90.0); }, [] (KnockLayer& l) { l.update (60.0f, false); }));
    all.push_back (std::make_unique<DetectAndAdd<SnapLayer>> (
        "snap", [] (SnapLayer& l, double sr) { l.prepare (sr); }, [] (SnapLayer& l) { l.update (60.0f, 20.0f, false); }));
    all.push_back (std::make_unique<Body>());
    all.push_back (std::make_unique<Blast>());
    all.push_back (std::make_unique<Duck>());
    return all;
}
} // namespace ambrelo::test
