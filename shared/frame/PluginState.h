#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ambrelo::state
{
/** The state version every plug-in writes; older blobs are brought forward on load. */
inline constexpr int currentVersion = 4;

/** Parses a blob of JUCE's binary XML format ("VC2!", length, text). Unlike JUCE's own reader it
    refuses a text that does not parse whole (a truncated blob would otherwise load as an empty
    tree and reset every parameter). nullptr for anything else. */
std::unique_ptr<juce::XmlElement> readBinaryXml (const void* data, int sizeInBytes);

/** The tree's "versio", 1 when absent (blobs from before versions were written). */
int versionOf (const juce::ValueTree& tree);

void stampStateVersion (juce::ValueTree& tree);

/** Brings an older blob forward, then stamps it current: for version 1, sqrtId's value v becomes
    100 · sqrt(0.025 · v) (its curve was squared then); up to version 2, scaledId's value is multiplied
    by factor (its range was narrower). An empty ID skips that step. */
void upgradeLegacyState (juce::ValueTree& tree, const juce::String& sqrtId, const juce::String& scaledId, float factor);

/** The "PARAM" child with this ID, or an invalid tree. */
juce::ValueTree findParam (const juce::ValueTree& tree, const juce::String& id);

/** A parameter value of a stored tree, or fallback when it is absent. */
double paramValue (const juce::ValueTree& param, double fallback);

/** Drops "PARAM" children whose value is not a finite number, so they load as their defaults
    instead of feeding NaN into the engine. */
void dropNonFiniteValues (juce::ValueTree& tree);

/** False for text that starts with a number whose exponent has ten digits or more: the
    framework's number reader overflows an int on it. Any such number is far beyond a double. */
bool isReadableNumberText (const juce::String& text);

/** Drops "PARAM" children whose value, and removes every other property whose text, is not
    readable as a number (isReadableNumberText), at any depth: they load as their defaults. */
void dropUnreadableNumbers (juce::ValueTree& tree);

/** Gives every parameter of the processor that the tree holds no value for (no "PARAM" child, or
    one without a value) a child at its default value, so a state loads alike into a new instance
    and into one whose parameters were moved, and the state saved after it holds every value. (The
    value-tree state resets such a parameter only as a side effect of appending a child for it,
    and leaves that child without a value when the parameter was at its default already.) Run
    after the migrations: a value they set stays. */
void addMissingDefaults (juce::ValueTree& tree, const juce::AudioProcessor& processor);
} // namespace ambrelo::state
