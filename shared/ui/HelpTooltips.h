#pragma once

#include "ui/Module.h"

#include <initializer_list>
#include <map>

namespace ambrelo
{
/** Gives every card, knob, IN switch and choice button of the rows its help text: keys are
    parameter IDs or "#" + card title; an IN switch without one gets a generated sentence. */
void applyHelpTooltips (std::initializer_list<ModuleRow*> rows, const std::map<juce::String, const char*>& help);
} // namespace ambrelo
