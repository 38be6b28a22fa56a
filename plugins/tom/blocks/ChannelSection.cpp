#include "blocks/ChannelSection.h"

#include "dsp/IirPairRun.h"
#include "dsp/Sanitize.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ambrelo
{
namespace
{
float peakOf (const float* const* x, int n, int i) noexcept
{
    return TransientShaper::peakOf (x, n, i);
}
} // namespace

void ChannelSection::prepare (double sr) noexcept
{
    sampleRate = sr;
    channelLow.prepare (sr, 90.0f, 5.0f, 80.0f, 0.55f, 0.0f);
    channelTransient.prepare (sr, 0.64f, 0.42f);
    for (auto* m : { &channelMatchA, &channelMatchB })
    {
        m->prepare (sr, 900.0f, 250.0f);
        m->minRatio = 0.1f;
        m->maxRatio = 4.0f;
    }
    voicingDcCoefficient = (float) (1.0 - juce::MathConstants<double>::twoPi * 5.0 / sr);
    lastChannelAmount = -1.0f;
    reset();
}

void ChannelSection::reset() noexcept
{
    channelLow.reset();
    for (auto& p : voicingA)
        p.reset();
    for (auto& p : voicingB)
        p.reset();
    channelTransient.reset();
    channelMatchA.reset();
    channelMatchB.reset();
    voicingDcIn = {};
    voicingDcOut = {};
}

void ChannelSection::update (float kanavaPercent) noexcept
{
    const float a = std::clamp (kanavaPercent / 100.0f, 0.0f, 1.0f);
    if (a == lastChannelAmount)
        return;
    const float nyq = (float) (0.45 * sampleRate);
    for (std::size_t k = 0; k < 4; ++k)
    {
        ChannelChain::setBand (voicingA[k], voicingRowsA[k], a, sampleRate, nyq);
        ChannelChain::setBand (voicingB[k], voicingRowsB[k], a, sampleRate, nyq);
    }
    // The console's transients: about +0.8 dB of attack, about -3 dB of sustain at full amount.
    const float attackAmount = (std::pow (10.0f, 0.09f) - 1.0f) / 0.0085f * a;
    const float sustainAmount = std::clamp ((std::pow (10.0f, -0.3f) - 1.0f) / 0.0062f, -100.0f, 100.0f) * a;
    channelTransient.setAmounts (attackAmount, sustainAmount);
    channelLow.setAmount (a);
    lastChannelAmount = a;
}

void ChannelSection::process (float* const* channels, int numChannels, int i) noexcept
{
    const int n = std::min (numChannels, 2);
    auto** x = const_cast<float**> (channels);

    const float p1 = peakOf (x, n, i);
    channelLow.process (x, n, i);
    for (int c = 0; c < n; ++c)
        for (auto& band : voicingA)
            x[c][i] = band.processSample (c, x[c][i]);
    const float gA = channelMatchA.update (p1, peakOf (x, n, i));
    for (int c = 0; c < n; ++c)
        x[c][i] *= gA;

    channelTransient.attack.processSample (x, n, i);
    channelTransient.sustain.processSample (x, n, i);

    const float p3 = peakOf (x, n, i);
    for (int c = 0; c < n; ++c)
    {
        float v = x[c][i];
        for (auto& band : voicingB)
            v = band.processSample (c, v);
        const float o = voicingDcCoefficient * voicingDcOut[(std::size_t) c] + (v - voicingDcIn[(std::size_t) c]);
        voicingDcIn[(std::size_t) c] = v;
        voicingDcOut[(std::size_t) c] = sanitize (o);
        x[c][i] = o;
    }
    const float gB = channelMatchB.update (p3, peakOf (x, n, i));
    for (int c = 0; c < n; ++c)
        x[c][i] = sanitize (x[c][i] * gB);
}

void ChannelSection::processBlock (float* const* channels, int numChannels, int n) noexcept
{
    constexpr int piece = ChannelChain::piece;
    const int ch = std::min (numChannels, 2);
    float peak[piece], outPeak[piece];
    IirPair* bandsA[] = { &voicingA[0], &voicingA[1], &voicingA[2], &voicingA[3] };
    IirPair* bandsB[] = { &voicingB[0], &voicingB[1], &voicingB[2], &voicingB[3] };
    for (int start = 0; start < n; start += piece)
    {
        const int m = std::min (piece, n - start);
        float* x[2] = { channels[0] + start, channels[ch - 1] + start };

        ChannelChain::peakRun (x, ch, peak, m);
        channelLow.processBlock (x, ch, m);
        runPairs (bandsA, x, ch, m);
        // Each level match reads the unscaled sample it scales: its gains first, then the
        // scaling in a loop of its own.
        ChannelChain::peakRun (x, ch, outPeak, m);
        channelMatchA.updateRun (peak, outPeak, peak, m);
        for (int c = 0; c < ch; ++c)
            for (int i = 0; i < m; ++i)
                x[c][i] *= peak[i];

        channelTransient.attack.processRun (x, ch, m);
        channelTransient.sustain.processRun (x, ch, m);

        ChannelChain::peakRun (x, ch, peak, m);
        runPairs (bandsB, x, ch, m);
        // Both channels' DC blockers in one loop, so their recursions overlap.
        const auto blockDc = [&] (auto channelCount)
        {
            constexpr int count = decltype (channelCount)::value;
            float in[count], out[count];
            for (int c = 0; c < count; ++c)
            {
                in[c] = voicingDcIn[(std::size_t) c];
                out[c] = voicingDcOut[(std::size_t) c];
            }
            for (int i = 0; i < m; ++i)
                for (int c = 0; c < count; ++c)
                {
                    const float v = x[c][i];
                    const float o = voicingDcCoefficient * out[c] + (v - in[c]);
                    in[c] = v;
                    out[c] = sanitize (o);
                    x[c][i] = o;
                }
            for (int c = 0; c < count; ++c)
            {
                voicingDcIn[(std::size_t) c] = in[c];
                voicingDcOut[(std::size_t) c] = out[c];
            }
        };
        if (ch == 2)
            blockDc (std::integral_constant<int, 2> {});
        else
            blockDc (std::integral_constant<int, 1> {});
        ChannelChain::peakRun (x, ch, outPeak, m);
        channelMatchB.updateRun (peak, outPeak, peak, m);
        for (int c = 0; c < ch; ++c)
            ChannelChain::scaleSanitizedRun (x[c], peak, m);
    }
}

void ChannelSection::snapToZero() noexcept
{
    channelLow.snapToZero();
    for (auto& p : voicingA)
        p.snapToZero();
    for (auto& p : voicingB)
        p.snapToZero();
}
} // namespace ambrelo
