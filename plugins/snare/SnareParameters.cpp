#include "AmbreloSnareProcessor.h"

using ambrelo::addBoolParam;
using ambrelo::addChoiceParam;
using ambrelo::addFloatParam;

namespace
{
juce::NormalisableRange<float> range (float start, float end, float step, float skew = 1.0f)
{
    return { start, end, step, skew, false };
}
} // namespace

// The order is the host's parameter order and the IDs are the automation names and state keys:
// both are part of every saved project.
ambrelo::ParameterLayout AmbreloSnareProcessor::createParameterLayout()
{
    ambrelo::ParameterLayout l;
    addFloatParam (l, "input", "Input", range (-24.0f, 12.0f, 0.01f), -1.14f, "dB");
    addFloatParam (l, "bleed", "Bleed", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "america", "America", range (0.0f, 12.0f, 0.01f), 5.58f, "dB");
    addFloatParam (l, "lowFreq", "Body Freq", range (180.0f, 270.0f, 0.1f), 194.1f, "Hz");
    addFloatParam (l, "lowGain", "Body", range (0.0f, 15.0f, 0.01f), 6.06f, "dB");
    addFloatParam (l, "florFreq", "Florida", range (200.0f, 800.0f, 0.1f, 0.5f), 251.2f, "Hz");
    addFloatParam (l, "florDepth", "Box Cut", range (0.0f, 24.0f, 0.01f), 4.71f, "dB");
    addFloatParam (l, "florSteep", "Wall", range (2.0f, 20.0f, 0.01f), 10.35f, "Q");
    addFloatParam (l, "florTail", "Panhandle", range (0.0f, 100.0f, 0.1f), 50.0f, "%");
    addFloatParam (l, "hiFreq", "Crack Freq", range (1000.0f, 6500.0f, 1.0f, 0.6f), 4600.0f, "Hz");
    addFloatParam (l, "hiWidth", "Crack Width", range (0.2f, 2.0f, 0.001f), 0.601f, "Q");
    addFloatParam (l, "hiGain", "Crack", range (0.0f, 12.0f, 0.01f), 7.54f, "dB");
    addFloatParam (l, "excite", "Excite", range (0.0f, 100.0f, 0.1f), 0.0f, "%");
    addFloatParam (l, "shelfFreq", "Air Freq", range (4000.0f, 16000.0f, 1.0f, 0.5f), 8227.0f, "Hz");
    addFloatParam (l, "shelfGain", "Air", range (-12.0f, 12.0f, 0.01f), 11.04f, "dB");
    addFloatParam (l, "loDepth", "Body Comp", range (0.0f, 12.0f, 0.01f), 1.54f, "dB");
    addFloatParam (l, "loRatio", "Body Ratio", range (1.0f, 10.0f, 0.01f), 3.28f, ":1");
    addFloatParam (l, "loAtk", "Body Atk", range (0.5f, 50.0f, 0.01f, 0.5f), 5.49f, "ms");
    addFloatParam (l, "loRel", "Body Rel", range (10.0f, 500.0f, 0.1f, 0.6f), 11.4f, "ms");
    addFloatParam (l, "hiDepth", "Crack Comp", range (0.0f, 12.0f, 0.01f), 4.95f, "dB");
    addFloatParam (l, "hiRatio", "Crack Ratio", range (1.0f, 10.0f, 0.01f), 7.15f, ":1");
    addFloatParam (l, "hiAtk", "Crack Atk", range (0.5f, 50.0f, 0.01f, 0.5f), 3.0f, "ms");
    addFloatParam (l, "hiRel", "Crack Rel", range (10.0f, 500.0f, 0.1f, 0.6f), 10.0f, "ms");
    addFloatParam (l, "dynamite", "Dynamite", range (0.0f, 100.0f, 0.1f), 26.8f, "%");
    addFloatParam (l, "violence", "Violence", range (-100.0f, 100.0f, 0.1f), 15.2f, "%");
    addFloatParam (l, "slam", "Slam", range (0.0f, 100.0f, 0.1f), 14.4f, "%");
    addFloatParam (l, "revVolume", "Verb", range (0.0f, 100.0f, 0.1f), 30.8f, "%");
    addFloatParam (l, "revPre", "Pre-Delay", range (0.0f, 150.0f, 0.1f), 33.6f, "ms");
    addFloatParam (l, "revSustain", "Sustain", range (0.0f, 100.0f, 0.1f), 30.2f, "%");
    addFloatParam (l, "nasa", "Nasa", range (0.0f, 200.0f, 0.1f), 130.0f, "%");
    addFloatParam (l, "orgasm", "Orgasm", range (0.0f, 100.0f, 0.1f), 30.0f, "%");
    addFloatParam (l, "revGate", "Gate", range (0.0f, 400.0f, 1.0f), 104.0f, "ms");
    addFloatParam (l, "output", "Output", range (-24.0f, 12.0f, 0.01f), -1.11f, "dB");
    addFloatParam (l, "ceiling", "Ceiling", range (-12.0f, 0.0f, 0.01f), -1.64f, "dB");
    addFloatParam (l, "mix", "Mix", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "satSlot", "Link", range (1.0f, 8.0f, 1.0f), 1.0f, "");
    addFloatParam (l, "satAmount", "Satellite", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addChoiceParam (l, "satListen", "Listen", { "Off", "Sat", "Bleed" }, 0);
    addBoolParam (l, "eqOn", "EQ", true);
    addBoolParam (l, "dynOn", "Comp", true);
    addBoolParam (l, "transOn", "Transient", true);
    addBoolParam (l, "revOn", "Verb", true);
    addBoolParam (l, "satOn", "Satellite", true);
    addBoolParam (l, "syncOn", "Sync", true);
    addBoolParam (l, "limOn", "Limiter", true);
    addBoolParam (l, "bypass", "Bypass", false);
    addBoolParam (l, "florOn", "Florida", true);
    addBoolParam (l, "crackOn", "Crack", true);
    addBoolParam (l, "ameOn", "America", true);
    addBoolParam (l, "hiDynOn", "Crack Comp", true);
    return l;
}
