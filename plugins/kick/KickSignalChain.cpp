#include "KickProcessor.h"

#include "bus/Vayla.h"
#include "dsp/Sanitize.h"
#include "frame/ChannelStrip.h"
#include "layers/KeyLanes.h"
#include "layers/KeyPeak.h"
#include "dsp/IirPairRun.h"

#include <algorithm>
#include <array>

#include <cmath>

using ambrelo::strip::offsetPosition;

namespace
{
constexpr int snareRecord = 0;
constexpr int kickOutputRecord = 5;

using ambrelo::param::read;
using ambrelo::param::on;

float peakOver (float* const* x, int ch, int i) noexcept
{
    float p = 0.0f;
    for (int c = 0; c < ch; ++c)
        p = std::max (p, std::abs (x[c][i]));
    return p;
}

void storeLanes (__m128 v, float* const* x, int ch, int i) noexcept
{
    x[0][i] = ambrelo::lane0 (v);
    if (ch >= 2)
        x[1][i] = ambrelo::lane1 (v);
}

using ambrelo::peakOfLanes;

} // namespace

KickProcessor::ChunkSettings KickProcessor::readChunkSettings() noexcept
{
    ChunkSettings s {};
    s.eqOn = on (params.eqOn);
    s.gateOn = on (params.gateOn);
    s.dynOn = on (params.dynOn);
    s.transOn = on (params.transOn);
    s.revOn = on (params.revOn);
    s.limOn = on (params.limOn);
    s.texOn = on (params.texOn);
    s.clickOn = on (params.clickOn);
    s.ameOn = on (params.ameOn);
    s.blast = on (params.blast);
    // Mix and level belong to the limiter module: without it the chain is all wet.
    s.wet = s.limOn ? read (params.mix) / 100.0f : 1.0f;
    const float room01 = juce::jlimit (0.0f, 1.0f, read (params.revVolume) / 100.0f);
    s.roomLevel = room01 * room01 * 1.6f;
    s.roomWidth = read (params.nasa) / 100.0f;
    s.slam = read (params.slam) / 100.0f;
    return s;
}

void KickProcessor::readBusInputs (std::int64_t pos, int n) noexcept
{
    // The Snare's hits, at the place in its timeline of the audio the duck will act on.
    std::fill_n (snareStream.begin(), n, 0.0f);
    snareStreamOk = bus != nullptr
                    && bus->streams[snareRecord].read (offsetPosition (pos, snareLead - alignmentDelay()),
                                                       snareStream.data(), n, snareCursor, sampleRate);

    satellite.read (bus, on (params.satOn), read (params.satSlot), read (params.satAmount), pos, n, sampleRate);
}

void KickProcessor::processChunk (juce::AudioBuffer<float>& chunk, int offset)
{
    const int n = chunk.getNumSamples();
    if (n <= 0 || chunk.getNumChannels() == 0)
        return;
    // A. Channels: a mono input feeds both sides; channels past the second are silent.
    const bool wasClear = chunk.hasBeenCleared();
    const int ch = ambrelo::strip::prepareChannels (*this, chunk);

    updateParameters();
    const auto s = readChunkSettings();
    float* x[2] = { chunk.getWritePointer (0), chunk.getWritePointer (std::min (1, ch - 1)) };

    ambrelo::strip::applyInputGain (*this, x, ch, n, inputGain, wasClear);
    const std::int64_t pos = ambrelo::strip::chunkPosition (*this, offset, n);
    sync.processBlock (on (params.syncOn), pos, n, x, ch);
    readBusInputs (pos, n);

    firstPass (x, ch, n, pos, s);
    shareDetectorState (s.blast);

    const bool roomRuns = s.revOn && s.roomLevel > 0.0f;
    if (roomRuns)
        convolutionRoom.feed (x, ch, n);
    secondPass (x, ch, n, roomRuns, s);

    // E. Monitoring, the output stream, denormals and meters.
    satellite.monitor (chunk, on (params.satOn), (int) read (params.satListen), ch, n);

    publishOutput (x, ch, n, pos);
    flushDenormals();

    ambrelo::strip::finishOutput (*this, chunk, ch, n);
}

void KickProcessor::firstPass (float* const* x, int ch, int n, std::int64_t pos, const ChunkSettings& s) noexcept
{
    const std::int64_t duckPos = offsetPosition (pos, -alignmentDelay());
    const auto& blastLeader = clickLayer.voice.detector;
    // The blast detector runs in blast mode whatever the layers do: it follows them only while both agree.
    if (s.blast && ! blastLeader.blastMode)
        blastKeyInStep = false;

    // The stages run one after another over the whole chunk, each sample for sample as before:
    // none feeds back into an earlier one. Only the detectors reach ahead, so the hits they find
    // are held back (with the sample they belong to) until the stage they start reaches it.
    for (auto& o : layerOnsets)
        o.clear();
    ownHits.clear();

    // The detectors' keys all hear the same samples: two keys' channels share a register, the
    // shared blast key's with the click key's, the knock key's with the snap key's.
    ambrelo::TwoPairLanes keyLanes[2];
    keyLanes[0].load (clickLayer.blastKey, clickLayer.key, ch);
    keyLanes[1].load (knockLayer.key, snapLayer.key, ch);

    snareDucker.noteOwnHitsHeld (x, ch, n, pos, ownHits);

    // Satellite bleed out, then the sync alignment (lag and polarity).
    for (int c = 0; c < ch; ++c)
    {
        satellite.processRun (c, 0, x[c], n);
        sync.delays[c].processRun (x[c], x[c], n);
    }

    // The detectors hear each hit 6 ms before the main delay lets it reach the layers.
    // Every layer designs its blast key alike and hears the same samples, and the click and
    // knock voices run the same level envelope: one of each serves them all, and the click
    // detector's blast envelopes serve the other detectors. A piece of the chunk at a time, the
    // keys run first, then the detectors on their peaks.
    constexpr int pieceLength = 64;
    float peaks[5][pieceLength]; // the channels', the blast key's, the click, knock and snap keys'
    for (int from = 0; from < n; from += pieceLength)
    {
        const int len = std::min (pieceLength, n - from);
        for (int j = 0; j < len; ++j)
        {
            const int i = from + j;
            peaks[0][j] = ambrelo::peakOf (x, ch, i);
            const __m128 keyIn = ambrelo::stereoPair (ambrelo::sanitize (x[0][i]), ch >= 2 ? ambrelo::sanitize (x[1][i]) : 0.0f);
            for (size_t k = 0; k < 2; ++k)
            {
                const __m128 y = keyLanes[k].process (keyIn);
                peaks[2 * k + 1][j] = peakOfLanes (y);
                peaks[2 * k + 2][j] = peakOfLanes (ambrelo::TwoPairLanes::secondOf (y));
            }
        }
        for (int j = 0; j < len; ++j)
        {
            const int i = from + j;
            const float blastPeak = peaks[1][j];
            const float level = clickLayer.voice.levelEnv.process (peaks[0][j]);
            ambrelo::LayerOnset onset;
            onset.i = i;
            if (clickLayer.detectPeaksHeld (peaks[2][j], blastPeak, level, onset))
                layerOnsets[0].push_back (onset);
            if (knockLayer.detectPeaksHeld (peaks[3][j], level, blastLeader, onset))
                layerOnsets[1].push_back (onset);
            if (snapLayer.detectPeaksHeld (peaks[4][j], blastLeader, onset))
                layerOnsets[2].push_back (onset);
            if (s.blast)
            {
                if (blastKeyInStep)
                    blastDetector.detect (peaks[0][j], blastPeak, i, blastLeader);
                else
                    blastDetector.detect (x, ch, i);
            }
        }
    }
    keyLanes[0].store (clickLayer.blastKey, clickLayer.key);
    keyLanes[1].store (knockLayer.key, snapLayer.key);

    // The main delay, then the dry delay on its output, each over the chunk in copies.
    for (int c = 0; c < ch; ++c)
    {
        mainDelay[(size_t) c].processRun (x[c], x[c], n);
        dryDelay[(size_t) c].processRun (x[c], dryCopy.getWritePointer (c), n);
    }

    float** const io = const_cast<float**> (x);
    if (s.gateOn)
        gate.process (io, ch, n);

    if (s.gateOn)
    {
        bleedReducer.processRun (x, ch, n);
    }
    else
    {
        // A gate switched off only follows: its envelopes run in the bleed reducer's loop, on
        // each sample before the reducer takes it, their short recurrences beside its filters'.
        ambrelo::BleedReducer::Lanes bleedLanes (bleedReducer, ch);
        ambrelo::Gate::Following following (gate);
        for (int i = 0; i < n; ++i)
        {
            following.sample (x, ch, i);
            bleedLanes.processSample (x, i);
        }
        following.store();
        bleedLanes.store();
        bleedReducer.publishMeter();
    }

    if (s.eqOn)
        runEq (x, ch, n, s.texOn);

    if (snareDucker.depthDb <= 0.0f)
    {
        // Without a depth the own hits' guards are never read: they go in first.
        for (const auto& hit : ownHits)
            snareDucker.addOwnHit (hit.second);
        snareDucker.applyWithoutDepth (x, ch, n, snareStream.data());
    }
    else
    {
        size_t next = 0;
        for (int i = 0; i < n; ++i)
        {
            for (; next < ownHits.size() && ownHits[next].first == i; ++next)
                snareDucker.addOwnHit (ownHits[next].second);
            snareDucker.apply (x, ch, i, snareStream[(size_t) i], offsetPosition (duckPos, i));
        }
    }

    if (! bodyLayer.disabled) // does nothing while "AMBRELO_BODY" disables it
        for (int i = 0; i < n; ++i)
            bodyLayer.process (x, ch, i);

    // Each layer starts its held hits at their samples; with the module off they still start,
    // as their detectors found them.
    // The stretches between onsets run through range (from, to).
    const auto runLayer = [&] (auto&& range, auto&& start, const std::vector<ambrelo::LayerOnset>& onsets)
    {
        size_t next = 0;
        if (s.clickOn)
            for (int i = 0; i < n;)
            {
                for (; next < onsets.size() && onsets[next].i <= i; ++next)
                    start (onsets[next]);
                const int to = next < onsets.size() ? std::min (n, onsets[next].i) : n;
                range (i, to);
                i = to;
            }
        for (; next < onsets.size(); ++next)
            start (onsets[next]);
    };
    runLayer ([&] (int from, int to) { clickLayer.processRange (x, ch, from, to); },
              [this] (const ambrelo::LayerOnset& o) { clickLayer.voice.start (o); }, layerOnsets[0]);
    runLayer ([&] (int from, int to) { knockLayer.processRange (x, ch, from, to); },
              [this] (const ambrelo::LayerOnset& o) { knockLayer.voice.start (o); }, layerOnsets[1]);
    runLayer ([&] (int from, int to)
              {
                  for (int i = from; i < to; ++i)
                      snapLayer.process (x, ch, i);
              },
              [this] (const ambrelo::LayerOnset& o) { snapLayer.start (o); }, layerOnsets[2]);

    if (s.dynOn)
        squeezeComp.process (io, ch, 0, n);
    if (s.slam > 0.0f)
    {
        // Parallel compression, under its own control whatever "Comp" says: a copy of a piece of
        // the chunk goes through it and is added back.
        constexpr int pieceLength = 64;
        float slamPiece[2][pieceLength];
        float* slamChannels[2] = { slamPiece[0], slamPiece[1] };
        for (int from = 0; from < n; from += pieceLength)
        {
            const int len = std::min (pieceLength, n - from);
            for (int c = 0; c < ch; ++c)
                std::copy_n (x[c] + from, len, slamPiece[c]);
            slamComp.process (slamChannels, ch, 0, len);
            for (int c = 0; c < ch; ++c)
                for (int j = 0; j < len; ++j)
                    x[c][from + j] += 0.7f * s.slam * slamPiece[c][j];
        }
    }
    if (s.transOn)
        transientShaper.process (io, ch, 0, n);
}

void KickProcessor::runEq (float* const* x, int ch, int n, bool texOn) noexcept
{
    // The EQ's eight sections run both channels in one register for the whole chunk.
    ambrelo::IirPairLanes eqLanes[8];
    for (size_t b = 0; b < 8; ++b)
        eqLanes[b].load (eq[b], ch);
    // A piece of the chunk at a time: the Low sections, their level match, the Texas sections,
    // theirs. Each step still takes the samples in order, and no step feeds an earlier one.
    constexpr int pieceLength = 64;
    __m128 u[pieceLength], w[pieceLength];
    float inPeak[pieceLength];
    for (int from = 0; from < n; from += pieceLength)
    {
        const int len = std::min (pieceLength, n - from);
        for (int j = 0; j < len; ++j)
        {
            inPeak[j] = peakOver (x, ch, from + j);
            u[j] = eqLanes[1].process (eqLanes[0].process (ambrelo::stereoLoad (x, ch, from + j)));
        }
        for (int j = 0; j < len; ++j)
        {
            const float gain = eqMatch.update (inPeak[j], peakOfLanes (u[j]));
            if (cache.eqActive)
                u[j] = _mm_mul_ps (u[j], _mm_set1_ps (gain));
        }
        if (texOn)
        {
            for (int j = 0; j < len; ++j)
            {
                __m128 v = u[j];
                for (size_t b = 2; b <= 7; ++b)
                    v = eqLanes[b].process (v);
                w[j] = v;
            }
            for (int j = 0; j < len; ++j)
            {
                const float tg = texasMatch.update (peakOfLanes (u[j]), peakOfLanes (w[j]));
                storeLanes (_mm_mul_ps (w[j], _mm_set1_ps (tg)), x, ch, from + j);
            }
        }
        else
        {
            for (int j = 0; j < len; ++j)
                storeLanes (u[j], x, ch, from + j);
        }
    }
    for (size_t b = 0; b < 8; ++b)
        eqLanes[b].store (eq[b]);
}

void KickProcessor::shareDetectorState (bool blastRan) noexcept
{
    // The shared key's state goes to the layers' own keys, as if each had run it.
    const auto copyState = [this] (ambrelo::IirPair& to)
    {
        for (size_t c = 0; c < 2; ++c)
        {
            to.filters[c].s1 = clickLayer.blastKey.filters[c].s1;
            to.filters[c].s2 = clickLayer.blastKey.filters[c].s2;
        }
    };
    const auto& leader = clickLayer.voice.detector;
    copyState (knockLayer.blastKey);
    copyState (snapLayer.blastKey);
    knockLayer.voice.levelEnv.value = clickLayer.voice.levelEnv.value;
    knockLayer.voice.detector.takeBlastState (leader);
    snapLayer.detector.takeBlastState (leader);
    // The blast detector's key rests while "Blast" is off; from then on it runs its own.
    if (! blastRan)
        blastKeyInStep = false;
    if (blastKeyInStep)
    {
        copyState (blastDetector.blastKey);
        blastDetector.detector.takeBlastState (leader);
    }
}

void KickProcessor::secondPass (float* const* x, int ch, int n, bool roomRuns, const ChunkSettings& s) noexcept
{
    ambrelo::IirPairLanes channelLanes[2];
    for (size_t b = 0; b < 2; ++b)
        channelLanes[b].load (channelEq[b], ch);
    // The America bands run both channels in lanes too, ahead of the Channel sections.
    ambrelo::IirPairLanes americaLanes[3];
    const bool americaRuns = s.eqOn && s.ameOn;
    if (americaRuns)
        for (size_t b = 0; b < 3; ++b)
            americaLanes[b].load (americaEq.band[b], ch);
    // With the room silent the EQ below is all there is to this loop: it runs after it instead.
    const int mixedLength = roomRuns ? n : 0;
    // The algorithmic room over the chunk first, both channels in lockstep.
    float* const fdn[2] = { roomOut.getWritePointer (0), roomOut.getWritePointer (1) };
    if (roomRuns)
    {
        const float* send[2] = { convolutionRoom.send.getReadPointer (0), convolutionRoom.send.getReadPointer (ch > 1 ? 1 : 0) };
        room.processRun (send, fdn, ch, n);
    }
    for (int i = 0; i < mixedLength; ++i)
    {
        if (roomRuns)
        {
            float r[2] {};
            for (int c = 0; c < ch; ++c)
                r[c] = 0.7f * fdn[c][i] + 0.3f * convolutionRoom.wet.getSample (c, i);
            if (ch == 2)
            {
                const float side = (r[0] - r[1]) * 0.5f * s.roomWidth;
                const float mid = (r[0] + r[1]) * 0.5f;
                r[0] = mid + side;
                r[1] = mid - side;
            }
            float key = 0.0f;
            for (int c = 0; c < ch; ++c)
                key = std::max (key, std::abs (convolutionRoom.send.getSample (c, i)));
            const float gateGain = roomGate.process (key);
            for (int c = 0; c < ch; ++c)
                x[c][i] += s.roomLevel * r[c] * gateGain;
        }

        if (s.eqOn)
        {
            __m128 v = ambrelo::stereoLoad (x, ch, i);
            if (s.ameOn)
                v = americaLanes[2].process (americaLanes[1].process (americaLanes[0].process (v)));
            storeLanes (channelLanes[1].process (channelLanes[0].process (v)), x, ch, i);
        }
    }
    for (size_t b = 0; b < 2; ++b)
        channelLanes[b].store (channelEq[b]);
    if (americaRuns)
        for (size_t b = 0; b < 3; ++b)
            americaLanes[b].store (americaEq.band[b]);
    if (! roomRuns && s.eqOn)
    {
        // The America and Channel sections in series over the whole chunk, both channels in lanes.
        if (s.ameOn)
        {
            ambrelo::IirPair* const sections[5] = { &americaEq.band[0], &americaEq.band[1], &americaEq.band[2], &channelEq[0], &channelEq[1] };
            ambrelo::runPairs (sections, x, ch, n);
        }
        else
        {
            ambrelo::IirPair* const sections[2] = { &channelEq[0], &channelEq[1] };
            ambrelo::runPairs (sections, x, ch, n);
        }
    }

    // The tail cut, the output level and mix and the limiter take the chunk one after another.
    if (s.blast)
        blastDetector.applyRange (x, ch, n);

    for (int i = 0; i < n; ++i)
    {
        const float g = outputGain.getNextValue();
        for (int c = 0; c < ch; ++c)
            x[c][i] = g * x[c][i] * s.wet + (1.0f - s.wet) * dryCopy.getSample (c, i);
    }

    float** const io = const_cast<float**> (x);
    if (s.limOn)
        limiter.processRun (io, ch, n);
    else
        for (int i = 0; i < n; ++i)
            limiter.passThroughSample (io, ch, i);
}

void KickProcessor::publishOutput (float* const* x, int ch, int n, std::int64_t pos) noexcept
{
    // Nothing non-finite or denormal leaves the plug-in, nor reaches the Drum Bus.
    for (int c = 0; c < ch; ++c)
        for (int i = 0; i < n; ++i)
            x[c][i] = ambrelo::sanitize (x[c][i]);

    if (bus == nullptr)
        return;
    auto& record = bus->streams[kickOutputRecord];
    kickOutputClaimed = record.claim (kickOutputOwnerId);
    if (! kickOutputClaimed)
        return;
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < ch; ++c)
            sum += x[c][i];
        const float v = sum / (float) std::max (1, ch);
        kickOutputBuffer[(size_t) i] = v;
        peak = std::max (peak, std::abs (v));
    }
    record.write (pos, kickOutputBuffer.data(), n, peak);
}

void KickProcessor::flushDenormals() noexcept
{
    for (auto& p : eq)
        p.snapToZero();
    for (auto& p : channelEq)
        p.snapToZero();
    americaEq.snapToZero();
    clickLayer.snapToZero();
    knockLayer.snapToZero();
    snapLayer.snapToZero();
    room.snapToZero();
    convolutionRoom.snapToZero();
    snareDucker.snapToZero();
    blastDetector.snapToZero();
    bodyLayer.snapToZero();
}
