#pragma once

#include "dsp/EnvFollower.h"
#include "dsp/Sanitize.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <vector>

namespace ambrelo
{
/** Removes a linked satellite microphone's bleed (cymbals) from one drum channel: a partitioned-block
    frequency-domain adaptive filter (16 partitions of 256 taps) learns the path from the satellite
    to this microphone, predicts the bleed and subtracts it. It adapts only in bins where the two
    signals are coherent, never on the drum's own hits, and subtracts only as much as its
    confidence in the model allows. Output lags the input by one hop (256 samples). */
struct SatelliteCanceller
{
    static constexpr int fftOrder = 9;
    static constexpr int fftSize = 1 << fftOrder;  // 512
    static constexpr int hop = fftSize / 2;        // 256
    static constexpr int numBins = hop + 1;        // 257
    static constexpr int spectrumFloats = 2 * numBins;
    static constexpr int numPartitions = 16;

    juce::dsp::FFT fft { fftOrder };
    std::vector<float> weights;
    std::vector<float> refSpectra;
    std::vector<float> refPower;
    std::vector<float> refAutoPower;
    std::vector<float> ownAutoPower;
    std::vector<float> crossRe, crossIm;
    std::vector<float> stepWeight;
    std::vector<float> refBuf;
    std::vector<float> ownHop;
    std::vector<float> outHop;
    std::vector<float> errHop;
    std::vector<float> work1, work2;
    /** Which stored reference spectra are exactly zero (a silent reference, or none linked):
        their transforms and products are skipped, as they would come out zero anyway. */
    std::array<bool, numPartitions> zeroSpectrum {};
    /** Every refPower bin is exactly zero (no reference has sounded since they decayed to it). */
    bool refPowerZero = true;
    int hopPos = 0;
    int newest = 0;
    int nextConstrain = 0;
    int holdCounter = 0;
    int holdSamples = 0;
    EnvFollower fastEnv;
    EnvFollower slowEnv;
    double sampleRate = 48000.0;
    float amount = 0.0f;
    float mu = 0.2f;
    float leak = 0.99995f;
    bool holdOnHits = true;
    float errorPower = 0.0f;
    float ownPower = 0.0f;
    float confidence = 0.0f;

    /** Sizes every buffer (the only call that allocates) and clears. */
    void prepare (double sr);
    /** Forgets the model and the signal history; outputs silence until the next hop is done. */
    void reset() noexcept;

    /** One sample of the own (microphone) and the satellite signal; returns the cleaned own signal
        of one hop earlier. */
    float processSample (float own, float satellite) noexcept
    {
        ownHop[(size_t) hopPos] = own;
        refBuf[(size_t) (hop + hopPos)] = satellite;
        const float result = outHop[(size_t) hopPos];
        if (++hopPos >= hop)
        {
            hopPos = 0;
            processHop();
            std::copy (refBuf.begin() + hop, refBuf.end(), refBuf.begin());
        }
        // A NaN that came in before a reset could clear it would otherwise leave here.
        return sanitize (result);
    }

    /** processSample on n pairs in turn (out[i] from own[i] and satellite[i]; out may be own):
        the same outputs and state, a hop's stretch copied at a time. */
    void processRun (const float* own, const float* satellite, float* out, int n) noexcept
    {
        for (int done = 0; done < n;)
        {
            const int m = std::min (n - done, hop - hopPos);
            // The stretch of own is stored before its outputs are written: out may be own.
            float* const result = out + done;
            const float* const from = outHop.data() + hopPos;
            std::copy (own + done, own + done + m, ownHop.begin() + hopPos);
            std::copy (satellite + done, satellite + done + m, refBuf.begin() + hop + hopPos);
            sanitizeRun (from, result, m);
            done += m;
            hopPos += m;
            if (hopPos >= hop)
            {
                hopPos = 0;
                processHop();
                std::copy (refBuf.begin() + hop, refBuf.end(), refBuf.begin());
            }
        }
    }

    void processHop() noexcept;
    /** Keeps partition p a 256-tap filter: zeroes the circular half of its impulse response. */
    void constrainPartition (int p) noexcept;

private:
    /** The envelopes, the hold after own hits and the power figures for a hop with error and own
        energies e and d; false while adaptation is held. */
    bool followOwnLevel (double e, double d) noexcept;
    /** processHop for a silent reference with zero spectra and power (see refPowerZero). */
    void processSilentReferenceHop() noexcept;
    /** reset() after a divergence or a non-finite value; the hop just completed comes out
        uncancelled when its own samples were finite, else as silence. */
    void startOver (bool passOwnHop) noexcept;
    float* spectrum (std::vector<float>& ring, int index) noexcept { return ring.data() + (size_t) index * spectrumFloats; }
};
} // namespace ambrelo
