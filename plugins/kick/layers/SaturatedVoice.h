#pragma once

#include "dsp/AdaaTanh.h"
#include "dsp/EnvFollower.h"
#include "dsp/HitDetector.h"
#include "dsp/IirPair.h"
#include "dsp/IirPairRun.h"
#include "dsp/Oversampler2x.h"

#include "layers/KeyPeak.h"
#include "layers/LayerOnset.h"

#include <algorithm>
#include <array>

namespace ambrelo
{
/** What the click and knock layers share: hit detection with level normalisation, the decaying
    hit envelope and the oversampled, biased tanh with its DC blocker. The owner supplies the
    keys, the band it saturates and the filters after the saturation. */
struct SaturatedVoice
{
    /** -15 dBFS: the level every hit is normalised to before the drive. */
    static constexpr float normLevel = 0.17783f;
    /** Normalisation stops at 16 (24 dB) for kicks quieter than about -39 dBFS. */
    static constexpr float maxNorm = 16.0f;
    static constexpr float normFloor = 0.011114375f;
    /** About -9 dBFS: a level guess until the first hits have been heard. */
    static constexpr float initialLevel = 0.35566f;
    /** Below this gain the layer adds nothing and its saturation stage rests. */
    static constexpr float silentGain = 1.0e-6f;

    HitDetector detector;
    std::array<AdaaTanh, 2> shaper;
    std::array<Oversampler2x, 2> oversampler;
    EnvFollower levelEnv;
    float dcIn[2] {};
    float dcOut[2] {};
    float dcCoef = 0.0f;
    float bias = 0.0f;
    float biasTanh = 0.0f;
    float envelope = 0.0f;
    float decay = 0.0f;
    float decayCoef = 0.0f;
    float attackCoef = 0.0f;
    float hitGain = 0.0f;
    float norm = 1.0f;

    void prepare (double sampleRate, float shaperBias, double attackMs, double decayMs);
    void reset() noexcept;

    /** One sample of detection on the peaks of the two keys over the channels; a hit with
        non-zero velocity sets up a new envelope. */
    void detect (IirPair& key, IirPair& blastKey, float* const* channels, int numChannels, int i) noexcept;

    /** The same detection from peaks a chain computed once for several layers: k through this
        layer's key, b through a blast key designed like this layer's, and the level envelope's
        value after this sample (another voice's envelope fed the same peaks); it becomes this
        voice's level envelope, so the state matches what detect would have left. */
    void detectFrom (float k, float b, float level) noexcept;
    /** detectFrom for a voice whose detector follows leader on the blast side (see
        HitDetector::processFollowing). */
    void detectFollowing (float k, float level, const HitDetector& blastLeader) noexcept;

    /** detectFrom and detectFollowing holding a hit back: true when one was found, its
        envelope settings in onset; start (onset) when the layer reaches that sample does what
        they would have done. */
    bool detectFromHeld (float k, float b, float level, LayerOnset& onset) noexcept;
    bool detectFollowingHeld (float k, float level, const HitDetector& blastLeader, LayerOnset& onset) noexcept;
    /** Starts a held hit's envelope. */
    void start (const LayerOnset& onset) noexcept
    {
        norm = onset.norm;
        hitGain = onset.hitGain;
        decay = 1.0f;
        envelope = 0.0f;
    }

    /** Advances the hit envelope by one sample; returns hitGain * envelope. */
    float advance() noexcept
    {
        envelope += (decay - envelope) * attackCoef;
        decay *= decayCoef;
        return hitGain * envelope;
    }

    /** The gain advance() * amount will give at the next sample, the envelope left as it is. */
    float nextGain (float amount) const noexcept
    {
        const float e = envelope + (decay - envelope) * attackCoef;
        return hitGain * e * amount;
    }

    /** One sample of channel c through the oversampled tanh (biased for even harmonics, the
        offset taken off again) and the 20 Hz DC blocker. */
    float saturate (int c, float x) noexcept;

    /** One sample of the layer, in place: band (c, x) takes the layer's material from channel c
        (always, so its filters stay current); while the hit sounds, the material is driven
        through the saturation, shaped by after (c, y) and added. */
    template <typename Band, typename After>
    void add (float* const* channels, int numChannels, int i, float amount, float drive, Band&& band, After&& after) noexcept
    {
        const int n = layerChannels (numChannels);
        float g = advance() * amount;
        float material[2] {};
        for (int c = 0; c < n; ++c)
        {
            channels[c][i] = sanitize (channels[c][i]);
            material[c] = band (c, channels[c][i]);
        }
        if (g < silentGain)
            return;

        // The drive sees the hit normalised to -15 dBFS, so the layer's character does not
        // depend on the kick's level; dividing by the normalisation restores the level relation.
        g /= norm;
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i] + after (c, saturate (c, norm * drive * material[c])) * g);
    }

    /** add with the band running both channels at once: band (x) takes lanes 0 and 1 (see
        IirPairLanes) and returns the material in the same lanes; after (y) likewise on the saturated
        material (each channel's result does not depend on the order the channels run in). */
    template <typename BandLanes, typename AfterLanes>
    void addLanes (float* const* channels, int numChannels, int i, float amount, float drive, BandLanes&& band, AfterLanes&& after) noexcept
    {
        const int n = layerChannels (numChannels);
        float g = advance() * amount;
        if (n == 0)
            return;
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i]);
        const __m128 m = band (stereoPair (channels[0][i], n == 2 ? channels[1][i] : 0.0f));
        if (g < silentGain)
            return;

        const float material[2] = { lane0 (m), lane1 (m) };
        g /= norm;
        float saturated[2] {};
        for (int c = 0; c < n; ++c)
            saturated[c] = saturate (c, norm * drive * material[c]);
        const __m128 shaped = after (stereoPair (saturated[0], saturated[1]));
        const float out[2] = { lane0 (shaped), lane1 (shaped) };
        for (int c = 0; c < n; ++c)
            channels[c][i] = sanitize (channels[c][i] + out[c] * g);
    }

private:
    /** A detector's verdict: a hit with non-zero velocity sets up a new envelope. */
    void onVelocity (float v) noexcept;
    /** The envelope settings of a verdict v; false when it is no hit. */
    bool onsetFor (float v, LayerOnset& onset) const noexcept;
};

// Inline: the chain runs them on every sample.
inline bool SaturatedVoice::detectFromHeld (float k, float b, float level, LayerOnset& onset) noexcept
{
    levelEnv.value = level;
    return onsetFor (detector.process (k, b), onset);
}

inline bool SaturatedVoice::detectFollowingHeld (float k, float level, const HitDetector& blastLeader, LayerOnset& onset) noexcept
{
    levelEnv.value = level;
    return onsetFor (detector.processFollowing (k, blastLeader), onset);
}

inline bool SaturatedVoice::onsetFor (float v, LayerOnset& onset) const noexcept
{
    if (v <= 0.0f)
        return false;
    onset.norm = levelEnv.value >= normLevel ? 1.0f
                                             : std::min (maxNorm, normLevel / std::max (normFloor, levelEnv.value));
    onset.hitGain = std::clamp (onset.norm * detector.capturePeak, 0.0f, 1.5f) * v;
    return true;
}
} // namespace ambrelo
