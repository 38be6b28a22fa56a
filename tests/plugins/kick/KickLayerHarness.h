#pragma once

#include "KickTrack.h"
#include "layers/BlastDetector.h"
#include "layers/BodyLayer.h"
#include "layers/ClickLayer.h"
#include "layers/KnockLayer.h"
#include "layers/SnapLayer.h"
#include "layers/SnareDuck.h"

#include <memory>
#include <string>
#include <vector>

namespace ambrelo::test
{
/** One of the Kick's layers or detectors driven as the chain drives it: prepared, updated once
    per chunk, run per sample and flushed at the end of the chunk. */
struct KickLayerHarness
{
    virtual ~KickLayerHarness() = default;
    virtual std::string name() const = 0;
    /** The track on which the block has something to do (fast hits for the blast detector). */
    virtual KickTrackSettings track() const { return {}; }
    virtual void prepare (double sampleRate, int maxBlock) = 0;
    /** channels point at the chunk; snare is the Snare's stream for the chunk; pos its position. */
    virtual void chunk (float* const* channels, int numChannels, int n, const float* snare, std::int64_t pos) = 0;

    /** Runs a whole track (chunks of maxBlock), in place. */
    void run (KickTrack& t, int maxBlock = 512);
};

/** All six blocks with settings that make each of them audible. */
std::vector<std::unique_ptr<KickLayerHarness>> allKickLayers();

/** A short kick body one-shot: a decaying 55 Hz sine, 0.15 s at 48 kHz. */
std::vector<float> testBodySample();
} // namespace ambrelo::test
