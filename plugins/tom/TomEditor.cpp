#include "TomEditor.h"

#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
ambrelo::EditorSuppliers tomSuppliers (TomProcessor& p)
{
    ambrelo::EditorSuppliers s;
    s.barReduction = [&p] { return p.gate.grMeterDb.load (std::memory_order_relaxed); };
    s.satelliteSlot = [&p] { return p.satellite.satSlotIndex.load (std::memory_order_relaxed); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    s.syncState = [&p]
    {
        if (! p.sync.syncActive.load (std::memory_order_relaxed))
            return 0;
        if (p.sync.isReference.load (std::memory_order_relaxed))
            return 3;
        return (int) p.sync.analyser.state.load (std::memory_order_relaxed);
    };
    s.syncPolarity = [&p] { return p.sync.analyser.polarity.load (std::memory_order_relaxed); };
    return s;
}
} // namespace

TomEditor::TomEditor (TomProcessor& p)
    : EditorFrame (p, tomFrameDef(), tomSuppliers (p))
{
    for (const auto& c : tomCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (tomVaikutukset(), tomHelpTexts(), tomNakymaDef(), tomEasyCards());
}

TomEditor::~TomEditor() = default;
