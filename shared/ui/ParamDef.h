#pragma once

#include <juce_core/juce_core.h>

namespace ambrelo
{
/** One knob of a module card, as the editors' tables list it. */
struct ParamDef
{
    juce::String id;    ///< parameter ID in the APVTS
    juce::String label; ///< caption under the knob (drawn in upper case)
    /** "flag": the flag slider; "slot": the value reads as the plain integer; any non-empty text also
        becomes a slider property of that name, which the look reads ("nasa": the starfield face). */
    juce::String flags {};
};
} // namespace ambrelo
