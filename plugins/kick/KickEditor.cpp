#include "KickEditor.h"

#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: plain or atomic fields, never a lock.
float gateReductionDb (KickProcessor& p)
{
    juce::ignoreUnused (p);
    return 0.0f;
}

int satelliteSlot (KickProcessor& p)
{
    return juce::jlimit (0, 7, (int) p.apvts.getRawParameterValue ("satSlot")->load() - 1);
}

int syncLampState (KickProcessor& p)
{
    juce::ignoreUnused (p);
    return 0;
}

float syncPolarity (KickProcessor& p)
{
    juce::ignoreUnused (p);
    return 1.0f;
}

ambrelo::EditorSuppliers kickSuppliers (KickProcessor& p)
{
    ambrelo::EditorSuppliers s;
    s.barReduction = [&p] { return gateReductionDb (p); };
    s.satelliteSlot = [&p] { return satelliteSlot (p); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    s.syncState = [&p] { return syncLampState (p); };
    s.syncPolarity = [&p] { return syncPolarity (p); };
    return s;
}
} // namespace

KickEditor::KickEditor (KickProcessor& p) : EditorFrame (p, kickFrameDef(), kickSuppliers (p))
{
    for (const auto& c : kickCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (kickVaikutukset(), kickHelpTexts(), kickNakymaDef(), kickEasyCards());
}

KickEditor::~KickEditor() = default;
