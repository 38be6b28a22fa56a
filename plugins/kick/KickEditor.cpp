#include "KickEditor.h"

#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
float gateReductionDb (KickProcessor& p)
{
    return p.gate.grMeterDb.load (std::memory_order_relaxed);
}

int satelliteSlot (KickProcessor& p)
{
    return p.satellite.satSlotIndex.load (std::memory_order_relaxed);
}

int syncLampState (KickProcessor& p)
{
    if (! p.sync.syncActive.load (std::memory_order_relaxed))
        return 0;
    if (p.sync.isReference.load (std::memory_order_relaxed))
        return 3;
    return p.sync.analyser.state.load (std::memory_order_relaxed);
}

float syncPolarity (KickProcessor& p)
{
    return p.sync.analyser.polarity.load (std::memory_order_relaxed);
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
