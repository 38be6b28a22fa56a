#pragma once

namespace ambrelo
{
/** A hit a layer's detector found at sample i of a chunk, held back until the chain's layer
    stage reaches that sample (the Kick runs its detectors over a whole chunk before its layers):
    the envelope settings the hit starts with. The snap layer uses no normalisation. */
struct LayerOnset
{
    int i = 0;
    float hitGain = 0.0f;
    float norm = 1.0f;
};
} // namespace ambrelo
