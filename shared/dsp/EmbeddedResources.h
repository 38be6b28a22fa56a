#pragma once

#include <juce_core/juce_core.h>

namespace ambrelo
{
/** The Kick's body sample (a mono 48 kHz WAV file), unscrambled on first use. Thread-safe; call
    from prepare, never from the audio thread. */
const juce::MemoryBlock& bodySampleResource();

/** The Kick's stereo room impulse response (a WAV file), unscrambled on first use. */
const juce::MemoryBlock& roomImpulseResource();

/** The Snare's stereo room impulse response (a WAV file), unscrambled on first use. */
const juce::MemoryBlock& snareRoomImpulseResource();

/** The Tom's stereo room impulse response (a WAV file), unscrambled on first use. */
const juce::MemoryBlock& tomRoomImpulseResource();
} // namespace ambrelo
