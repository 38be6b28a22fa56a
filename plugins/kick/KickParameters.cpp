#include "KickProcessor.h"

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
ambrelo::ParameterLayout KickProcessor::createParameterLayout()
{
    ambrelo::ParameterLayout l;
    addFloatParam (l, "input", "Input", range (-24.0f, 12.0f, 0.01f), 0.0f, "dB");
    addFloatParam (l, "bleed", "Bleed", range (0.0f, 100.0f, 0.1f), 50.2f, "%");
    addFloatParam (l, "gateThr", "Gate", range (0.0f, 40.0f, 0.1f), 12.1f, "dB alle huipun");
    addFloatParam (l, "gateTail", "Tail", range (20.0f, 600.0f, 1.0f, 0.6f), 325.0f, "ms");
    addFloatParam (l, "gateRange", "Range", range (0.0f, 40.0f, 0.1f), 15.0f, "dB");
    addFloatParam (l, "gateHold", "Hold", range (5.0f, 300.0f, 1.0f), 5.0f, "ms");
    addFloatParam (l, "sub", "Sub", range (-12.0f, 9.0f, 0.01f), 0.0f, "dB");
    addFloatParam (l, "tune", "Tune", range (50.0f, 130.0f, 0.1f), 50.0f, "Hz");
    addFloatParam (l, "thump", "Thump", range (0.0f, 12.0f, 0.01f), 0.0f, "dB");
    addFloatParam (l, "scoop", "Texas", range (0.0f, 18.0f, 0.01f), 12.67f, "dB");
    addFloatParam (l, "scoopWide", "Texas Width", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "scoopPlace", "Texas Place", range (-12.0f, 12.0f, 0.1f), -5.3f, "st");
    addFloatParam (l, "click", "Click", range (0.0f, 100.0f, 0.1f), 40.0f, "%");
    addFloatParam (l, "clickFreq", "Tone", range (800.0f, 4000.0f, 1.0f, 0.6f), 991.0f, "Hz");
    addFloatParam (l, "clickTight", "Tight", range (4.0f, 60.0f, 0.1f, 0.6f), 30.0f, "ms");
    addFloatParam (l, "clickDrive", "Drive", range (20.0f, 52.0f, 0.1f), 33.6f, "dB");
    addFloatParam (l, "clickFrom", "From", range (100.0f, 400.0f, 1.0f), 196.0f, "Hz");
    addFloatParam (l, "knock", "Knock", range (0.0f, 100.0f, 0.1f), 0.0f, "%");
    addFloatParam (l, "snap", "Snap", range (0.0f, 100.0f, 0.1f), 50.0f, "%");
    addFloatParam (l, "squeeze", "Squeeze", range (0.0f, 12.0f, 0.01f), 3.24f, "dB");
    addFloatParam (l, "slam", "Slam", range (0.0f, 100.0f, 0.1f), 40.0f, "%");
    addFloatParam (l, "dynamite", "Dynamite", range (0.0f, 100.0f, 0.1f), 4.4f, "%");
    addFloatParam (l, "violence", "Violence", range (-100.0f, 100.0f, 0.1f), -4.8f, "%");
    addFloatParam (l, "revVolume", "Room", range (0.0f, 100.0f, 0.1f), 0.0f, "%");
    addFloatParam (l, "revGate", "Gate", range (0.0f, 400.0f, 1.0f), 0.0f, "ms");
    addFloatParam (l, "nasa", "Nasa", range (0.0f, 200.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "revSustain", "Sustain", range (0.0f, 100.0f, 0.1f), 93.2f, "%");
    addFloatParam (l, "america", "America", range (0.0f, 12.0f, 0.01f), 3.28f, "dB");
    addFloatParam (l, "kanava", "Channel", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "output", "Level", range (-24.0f, 12.0f, 0.01f), -6.15f, "dB");
    addFloatParam (l, "ceiling", "Ceiling", range (-12.0f, 0.0f, 0.01f), 0.0f, "dB");
    addFloatParam (l, "mix", "Mix", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addFloatParam (l, "satSlot", "Link", range (1.0f, 8.0f, 1.0f), 1.0f, "");
    addFloatParam (l, "satAmount", "Satellite", range (0.0f, 100.0f, 0.1f), 100.0f, "%");
    addChoiceParam (l, "satListen", "Listen", { "Off", "Sat", "Bleed" }, 0);
    addBoolParam (l, "eqOn", "EQ", true);
    addBoolParam (l, "gateOn", "Gate", false);
    addBoolParam (l, "dynOn", "Comp", true);
    addBoolParam (l, "transOn", "Transient", true);
    addBoolParam (l, "revOn", "Room", false);
    addBoolParam (l, "satOn", "Satellite", true);
    addBoolParam (l, "syncOn", "Sync", true);
    addBoolParam (l, "limOn", "Limiter", true);
    addBoolParam (l, "bypass", "Bypass", false);
    addBoolParam (l, "texOn", "Texas", true);
    addBoolParam (l, "clickOn", "Click", true);
    addBoolParam (l, "ameOn", "America", true);
    addBoolParam (l, "blast", "Blast", true);
    addFloatParam (l, "snareDuck", "Snare Duck", range (0.0f, 12.0f, 0.01f), 0.0f, "dB");
    return l;
}
