/*
 * Turns a plug-in's parameter table into host parameters and finds the atomics the engine reads.
 * createLayout sends each row, in table order, through the add function for its kind. The
 * value-tree state built from that layout then answers rawValueOf for the same IDs, so it must
 * exist before a handle is taken.
 */
#include "frame/Parameters.h"

namespace ambrelo
{
void addFloatParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                    juce::NormalisableRange<float> range, float defaultValue, const juce::String& label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                             juce::AudioParameterFloatAttributes().withLabel (label)));
}

void addBoolParam (ParameterLayout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addChoiceParam (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                     const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}
} // namespace ambrelo

namespace ambrelo
{
juce::NormalisableRange<float> rangeOf (const ParamSpec& spec)
{
    // The closing false keeps the skew one-sided: it bends from start, not mirrored about the
    // middle.
    return { spec.start, spec.end, spec.step, spec.skew, false };
}

ParameterLayout createLayout (std::span<const ParamSpec> table)
{
    ParameterLayout layout;
    for (const auto& p : table)
    {
        switch (p.kind)
        {
            case ParamKind::real:
                addFloatParam (layout, p.id, p.name, rangeOf (p), p.defaultValue, p.unit);
                break;
            case ParamKind::toggle:
                addBoolParam (layout, p.id, p.name, p.defaultValue > 0.5f);
                break;
            case ParamKind::choice:
            {
                juce::StringArray names;
                for (const char* c : p.choices)
                    names.add (c);
                // isValidTable admits only whole defaults below the count, so the cast loses
                // nothing: 2.0f selects the third name.
                addChoiceParam (layout, p.id, p.name, names, (int) p.defaultValue);
                break;
            }
        }
    }
    return layout;
}

std::atomic<float>* rawValueOf (juce::AudioProcessorValueTreeState& state, const char* id)
{
    // An ID outside the layout gives nullptr, which param::read would dereference untested.
    auto* value = state.getRawParameterValue (id);
    jassert (value != nullptr); // the handles come from the same table as the layout
    return value;
}
} // namespace ambrelo
