#pragma once

#include "ui/Module.h"

namespace ambrelo
{
/** Lays a row of cards out across rect by their weights, with gaps of 11; every card gets the
    row's full height. A card too narrow for its title beside its IN switch is widened to fit,
    at the expense of the others. */
void layoutModuleRow (juce::Rectangle<int> rect, const ModuleRow& modules);
} // namespace ambrelo
