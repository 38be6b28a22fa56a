/*
 * Builds the host's parameter layout from the table and, when a role is chosen, moves a fixed set
 * of parameters to that role's starting values through the host.
 */
#include "OverheadProcessor.h"

ambrelo::ParameterLayout OverheadProcessor::createParameterLayout()
{
    return OverheadParams::layout();
}

namespace overhead
{
const std::vector<std::pair<const char*, float>>& roomPresets()
{
    // Built once, on the first call, and shared by later ones.
    static const std::vector<std::pair<const char*, float>> presets {
        { "west", 40.0f },      { "east", 11000.0f },  { "kansas", 6.0f },   { "kansasFreq", 300.0f },
        { "rockies", 0.0f },    { "mississippi", 3.0f }, { "blueRidge", 2.0f }, { "harsh", 6.0f },
        { "wash", 3.0f },       { "air", 0.0f },       { "glue", 0.0f },     { "duckSnare", 0.0f },
        { "duckKick", 0.0f },   { "violence", 20.0f }, { "slam", 70.0f },    { "america", 5.0f },
        { "gritOn", 1.0f },     { "drive", 30.0f },    { "syncOn", 0.0f },   { "satSlot", 3.0f },
    };
    return presets;
}

void applyRolePresets (juce::AudioProcessorValueTreeState& parameters, int role)
{
    for (const auto& [id, roomValue] : roomPresets())
    {
        auto* p = parameters.getParameter (id);
        if (p == nullptr)
            continue;
        // The host takes normalised values: Violence 20 in its range of -100 to 100 becomes 0.6.
        // getDefaultValue is normalised already and needs no conversion.
        const float target = role == 1 ? p->convertTo0to1 (roomValue) : p->getDefaultValue();
        p->beginChangeGesture();
        p->setValueNotifyingHost (target);
        p->endChangeGesture();
    }
}
} // namespace overhead
