#include "BottomParameters.h"
#include "BottomProcessor.h"

namespace
{
void floatParam (ambrelo::ParameterLayout& l, const char* id, const char* name, float start, float end, float step,
                 float skew, float defaultValue, const char* unit)
{
    ambrelo::addFloatParam (l, id, name, { start, end, step, skew, false }, defaultValue, unit);
}

void boolParam (ambrelo::ParameterLayout& l, const char* id, const char* name, bool defaultOn)
{
    ambrelo::addBoolParam (l, id, name, defaultOn);
}

template <size_t N>
void choiceParam (ambrelo::ParameterLayout& l, const char* id, const char* name,
                  const std::array<const char*, N>& choices, int defaultIndex)
{
    juce::StringArray names;
    for (const char* c : choices)
        names.add (c);
    ambrelo::addChoiceParam (l, id, name, names, defaultIndex);
}
} // namespace

ambrelo::ParameterLayout BottomParams::layout()
{
    ambrelo::ParameterLayout l;
#define AMBRELO_BOTTOM_ADD(id, kind, ...) kind (l, #id, __VA_ARGS__);
    AMBRELO_BOTTOM_PARAMETERS (AMBRELO_BOTTOM_ADD)
#undef AMBRELO_BOTTOM_ADD
    return l;
}

ambrelo::ParameterLayout BottomProcessor::createParameterLayout()
{
    return BottomParams::layout();
}
