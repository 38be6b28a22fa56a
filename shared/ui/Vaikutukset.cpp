/*
 * Connects each hovered knob to the knobs and cards its table entries name. asenna() stores the
 * table, collects the modules and gives their knobs a callback; when one fires, light() looks up
 * the knob's ID and switches the targets. The callbacks capture this and the modules are kept as
 * plain pointers, so this object must not move or die while a knob can still call it.
 */
#include "ui/Vaikutukset.h"

namespace ambrelo
{
void Vaikutukset::asenna (std::initializer_list<ModuleRow*> rows, std::vector<Vaikutus> newTable)
{
    table = std::move (newTable);
    modules.clear();
    for (auto* row : rows)
        for (auto& m : *row)
            modules.push_back (m.get());

    for (auto* m : modules)
    {
        // Copied into the callbacks, so an accent changed later shows only after another asenna().
        const auto colour = m->getAccent();
        for (auto& k : m->getKnobs())
            k->onInfluence = [this, colour] (const juce::String& id, bool on) { light (id, on, colour); };
    }
}

void Vaikutukset::light (const juce::String& paramID, bool on, juce::Colour colour)
{
    // Unchanged when already in the asked state (and, when lit, already in this colour).
    auto unchanged = [on, colour] (bool isOn, juce::Colour current) { return isOn == on && (! on || current == colour); };

    // The search goes on after a match, so several entries with the same source all take effect.
    for (const auto& entry : table)
    {
        if (entry.source != paramID)
            continue;
        for (const auto& t : entry.targets)
        {
            if (t.startsWithChar ('#'))
            {
                const auto title = t.substring (1);
                for (auto* m : modules)
                {
                    if (m->getTitle() != title || unchanged (m->isGlowing(), m->getGlowColour()))
                        continue;
                    m->setGlow (on, colour);
                    m->repaint();
                }
                continue;
            }
            for (auto* m : modules)
            {
                for (auto& k : m->getKnobs())
                {
                    if (k->getParamID() != t)
                        continue;
                    if (! unchanged (k->isHighlighted(), k->getHighlightColour()))
                    {
                        k->setHighlight (on, colour);
                        // The card draws the rings around its knobs.
                        if (auto* parent = k->getParentComponent())
                            parent->repaint (k->getBounds().expanded (8));
                        else
                            k->repaint();
                    }
                    // One match per module is enough; the other modules are still searched, so the
                    // same ID on another card lights too.
                    break;
                }
            }
        }
    }
}
} // namespace ambrelo
