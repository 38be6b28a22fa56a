#pragma once

#include "ui/Module.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace ambrelo
{
/** One entry of an influence table: hovering source lights its targets. A target beginning with
    "#" names a card by its title; any other target is a knob's parameter ID. */
struct Vaikutus
{
    juce::String source;
    std::vector<juce::String> targets;
};

/** The editor's influence table: lights the knobs and cards a hovered knob works together with,
    in the colour of the hovered knob's own card. */
class Vaikutukset
{
public:
    /** Takes the table and wires every knob of the given rows to it. */
    void asenna (std::initializer_list<ModuleRow*> rows, std::vector<Vaikutus> table);

    /** The body of every knob's influence callback. */
    void light (const juce::String& paramID, bool on, juce::Colour colour);

    const std::vector<Module*>& getModules() const noexcept { return modules; }

private:
    std::vector<Module*> modules;
    std::vector<Vaikutus> table;
};
} // namespace ambrelo
