#include "BenchSupport.h"

#include "dsp/SighLayer.h"
#include "support/Signals.h"

#include <vector>

namespace ambrelo::bench
{
/** Both voices on a 2 s snare track (a hit every 500 ms under cymbal bleed), 512-sample chunks
    in turn, at 48 kHz: the Tom's noise voice on the first channel, the Snare's own-signal voice
    keyed by the first channel on both. */
static void SighLayerOnSnareTrack (benchmark::State& state)
{
    const bool own = state.range (0) != 0;
    const auto track = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = sampleRate, .seconds = 2.0 });
    SighLayer layer;
    if (own)
        layer.prepare (sampleRate, 700.0, 4500.0, SighLayer::snareVoice);
    else
        layer.prepare (sampleRate, 1800.0, 900.0);
    layer.amount = layer.amountFor (own ? 30.0f : 50.0f);
    layer.setTune (110.0);
    juce::ScopedNoDenormals noDenormals;

    const int chunks = track.size() / blockSize;
    int chunk = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        const int start = chunk * blockSize;
        for (int i = start; i < start + blockSize; ++i)
        {
            if (own)
            {
                const float g = layer.gainForKey (track.left[(size_t) i]);
                sink += layer.breath (0, track.left[(size_t) i], g) + layer.breath (1, track.right[(size_t) i], g);
            }
            else
            {
                sink += layer.process (track.left[(size_t) i]);
            }
        }
        layer.snapToZero();
        benchmark::DoNotOptimize (sink);
        chunk = (chunk + 1) % chunks;
    }
    reportPerStereoSample (state);
}
BENCHMARK (SighLayerOnSnareTrack)->ArgName ("own")->Arg (0)->Arg (1);

/** The own-signal voice as the Snare runs it: the gains of a chunk first, then each channel's
    breath over the chunk in one call. */
static void SighLayerBreathBlockOnSnareTrack (benchmark::State& state)
{
    const auto track = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = sampleRate, .seconds = 2.0 });
    SighLayer layer;
    layer.prepare (sampleRate, 700.0, 4500.0, SighLayer::snareVoice);
    layer.amount = layer.amountFor (30.0f);
    juce::ScopedNoDenormals noDenormals;

    const int chunks = track.size() / blockSize;
    int chunk = 0;
    std::vector<float> gains ((size_t) blockSize), left ((size_t) blockSize), right ((size_t) blockSize);
    for (auto _ : state)
    {
        const int start = chunk * blockSize;
        for (int i = 0; i < blockSize; ++i)
            gains[(size_t) i] = layer.gainForKey (track.left[(size_t) (start + i)]);
        const float* in[2] = { track.left.data() + start, track.right.data() + start };
        float* out[2] = { left.data(), right.data() };
        layer.breathBlock (in, 2, gains.data(), out, blockSize);
        layer.snapToZero();
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        chunk = (chunk + 1) % chunks;
    }
    reportPerStereoSample (state);
}
BENCHMARK (SighLayerBreathBlockOnSnareTrack);

// The key's run form alone, as the Snare and (silent, amount 0) the Tom call it on every chunk.
static void SighLayerGainsForKeys (benchmark::State& state)
{
    const bool heard = state.range (0) != 0;
    const auto track = test::makeHitTrain ({ .drum = test::Drum::snare, .sampleRate = sampleRate, .seconds = 2.0 });
    SighLayer layer;
    layer.prepare (sampleRate, 700.0, 4500.0, SighLayer::snareVoice);
    layer.amount = heard ? layer.amountFor (30.0f) : 0.0f;
    juce::ScopedNoDenormals noDenormals;

    std::vector<float> gains ((size_t) blockSize);
    const int chunks = track.size() / blockSize;
    int chunk = 0;
    for (auto _ : state)
    {
        layer.gainsForKeys (track.left.data() + chunk * blockSize, gains.data(), blockSize);
        layer.snapToZero();
        benchmark::DoNotOptimize (gains.data());
        chunk = (chunk + 1) % chunks;
    }
    reportPerStereoSample (state);
}
BENCHMARK (SighLayerGainsForKeys)->ArgName ("heard")->Arg (0)->Arg (1);

// The same for the Tom's voice (its input envelope too), silent at amount 0 as the Tom runs it
// (heard:0), and at 50 % (heard:1), on a tom track in the Tom's 128-sample pieces.
static void SighLayerGainsForKeysTomVoice (benchmark::State& state)
{
    const bool heard = state.range (0) != 0;
    const auto track = test::makeHitTrain ({ .drum = test::Drum::tom, .sampleRate = sampleRate, .seconds = 2.0 });
    SighLayer layer;
    layer.prepare (sampleRate, 1800.0, 900.0);
    layer.amount = heard ? layer.amountFor (50.0f) : 0.0f;
    juce::ScopedNoDenormals noDenormals;

    constexpr int piece = 128;
    std::vector<float> gains ((size_t) blockSize);
    const int chunks = track.size() / blockSize;
    int chunk = 0;
    for (auto _ : state)
    {
        for (int start = 0; start < blockSize; start += piece)
            layer.gainsForKeys (track.left.data() + chunk * blockSize + start, gains.data() + start, piece);
        layer.snapToZero();
        benchmark::DoNotOptimize (gains.data());
        chunk = (chunk + 1) % chunks;
    }
    reportPerStereoSample (state);
}
BENCHMARK (SighLayerGainsForKeysTomVoice)->ArgName ("heard")->Arg (0)->Arg (1);
} // namespace ambrelo::bench
