#pragma once

#include "blocks/ChannelChain.h"
#include "dsp/IirPair.h"
#include "dsp/LoudnessMatch.h"
#include "dsp/TransientShaper.h"

#include <array>

namespace ambrelo
{
/** The Tom's "Channel": the colour of a fixed recording-console channel, scaled by one amount.
    The low-end block, a four-band voicing with its level match, an attack and a sustain stage,
    a second four-band voicing with a 5 Hz DC blocker and a second level match. At 0 % it is
    neutral and skipped. */
struct ChannelSection
{
    using Band = ChannelChain::Band;

    /** Rows in processing order; gains at full amount. */
    static constexpr std::array<Band, 4> voicingRowsA { {
        { 151.2f, 1.0f, 4.57f, Band::lowShelf },
        { 195.7f, 1.0f, -19.87f, Band::peak },
        { 97.2f, 1.0f, 3.74f, Band::peak },
        { 1281.3f, 1.0f, 1.6f, Band::highShelf },
    } };
    static constexpr std::array<Band, 4> voicingRowsB { {
        { 3432.0f, 1.0f, -1.38f, Band::lowShelf },
        { 5543.8f, 1.0f, 2.56f, Band::peak },
        { 88.8f, 1.0f, 9.25f, Band::peak },
        { 214.3f, 1.0f, -0.79f, Band::highShelf },
    } };

    ChannelChain channelLow;
    std::array<IirPair, 4> voicingA, voicingB;
    TransientShaper channelTransient; // only its two stages run here
    LoudnessMatch channelMatchA, channelMatchB; // 900 ms envelopes, 250 ms smoothing, 0.1 .. 4
    std::array<float, 2> voicingDcIn {}, voicingDcOut {};
    float voicingDcCoefficient = 0.0f; // 5 Hz
    /** The amount the designs were made for; -1 after prepare, so the first update designs. */
    float lastChannelAmount = -1.0f;
    double sampleRate = 48000.0;

    /** Allocation-free. */
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    /** Per chunk, kanava in percent: redesigns the voicings (in place) only when the amount moved. */
    void update (float kanavaPercent) noexcept;

    /** True while the section has anything to do. */
    bool active() const noexcept { return lastChannelAmount > 0.0f; }

    /** One sample frame of up to two channels at index i, in place. */
    void process (float* const* channels, int numChannels, int i) noexcept;
    /** Samples 0..n of up to two channels, in place: exactly what process gives sample by sample. */
    void processBlock (float* const* channels, int numChannels, int n) noexcept;

    void snapToZero() noexcept;

private:
    /** The second voicing and its DC blocker on one piece of m <= ChannelChain::piece samples;
        the AVX form is the same code in VEX encoding, the same arithmetic (no fused operations). */
    template <bool stereo>
    void voicingBPiece (float* const* x, int m) noexcept;
    template <bool stereo>
    __attribute__ ((target ("avx"))) void voicingBPieceAvx (float* const* x, int m) noexcept;
    template <bool stereo>
    void runVoicingB (float* const* x, int m) noexcept;
};
} // namespace ambrelo
