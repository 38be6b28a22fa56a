/*
 * Looks up each control's help text by parameter ID, or by "#" and the title for a card, and sets
 * it as the tooltip. A key without a text leaves the tooltip as it was, except on IN switches,
 * which get a generated sentence.
 */
#include "ui/HelpTooltips.h"

namespace ambrelo
{
void applyHelpTooltips (std::initializer_list<ModuleRow*> rows, const std::map<juce::String, const char*>& help)
{
    auto find = [&help] (const juce::String& key) -> const char* {
        const auto it = help.find (key);
        return it == help.end() ? nullptr : it->second;
    };

    for (auto* row : rows)
    {
        for (auto& m : *row)
        {
            if (auto* text = find ("#" + m->getTitle()))
                m->setTooltip (juce::String::fromUTF8 (text));

            for (auto& k : m->getKnobs())
            {
                if (auto* text = find (k->getParamID()))
                {
                    // The slider covers part of the knob, so both carry the text and the pointer
                    // finds it on either.
                    k->setTooltip (juce::String::fromUTF8 (text));
                    k->getSlider().setTooltip (juce::String::fromUTF8 (text));
                }
            }

            if (auto* in = m->getInSwitch())
            {
                const auto* text = find (m->getOnParamID());
                in->setTooltip (text != nullptr ? juce::String::fromUTF8 (text)
                                                : "Switches the " + m->getTitle() + " module in or out.");
            }

            if (auto* choice = m->getChoiceRow())
                if (auto* text = find (m->getChoiceParamID()))
                    for (auto& b : choice->getButtons())
                        b->setTooltip (juce::String::fromUTF8 (text));
        }
    }
}
} // namespace ambrelo
