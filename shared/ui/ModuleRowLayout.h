#pragma once

#include "ui/Module.h"

namespace ambrelo
{
/** Lays a row of cards out across rect by their weights, with gaps of 11; every card gets the
    row's full height. */
void layoutModuleRow (juce::Rectangle<int> rect, const ModuleRow& modules);
} // namespace ambrelo
