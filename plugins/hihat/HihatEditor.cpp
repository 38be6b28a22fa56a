#include "HihatEditor.h"

#include "ui/HeaderSuppliers.h"
#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
ambrelo::EditorSuppliers hihatSuppliers (HihatProcessor& p)
{
    ambrelo::EditorSuppliers s;
    // The frame's bar takes a reduction as 0 or below.
    s.barReduction = [&p] { return -p.glue.grMeterDb.load (std::memory_order_relaxed); };
    s.duckReduction = [&p] { return p.snareDuck.grMeterDb.load (std::memory_order_relaxed); };
    s.duckKey = [&p] { return p.snareStreamOk.load (std::memory_order_relaxed); };
    s.satelliteSlot = [&p] { return p.satSlotIndex(); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    ambrelo::supplySyncLamp (s, p.sync);
    return s;
}
} // namespace

HihatEditor::HihatEditor (HihatProcessor& p) : EditorFrame (p, hihatFrameDef(), hihatSuppliers (p))
{
    for (const auto& c : hihatCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (hihatVaikutukset(), hihatHelpTexts(), hihatNakymaDef(), hihatEasyCards());
}

HihatEditor::~HihatEditor() = default;
