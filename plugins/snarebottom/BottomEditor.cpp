#include "BottomEditor.h"

#include "ui/Palette.h"
#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
float gateReductionDb (BottomProcessor& p)
{
    return p.gate.grMeterDb.load (std::memory_order_relaxed);
}

int satelliteSlot (BottomProcessor& p)
{
    return p.satellite.satSlotIndex.load (std::memory_order_relaxed);
}

int syncLampState (BottomProcessor& p)
{
    if (! p.sync.syncActive.load (std::memory_order_relaxed))
        return 0;
    if (p.sync.isReference.load (std::memory_order_relaxed))
        return 3;
    return p.sync.analyser.state.load (std::memory_order_relaxed);
}

float syncPolarity (BottomProcessor& p)
{
    return p.sync.analyser.polarity.load (std::memory_order_relaxed);
}

ambrelo::EditorSuppliers bottomSuppliers (BottomProcessor& p)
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

BottomEditor::BottomEditor (BottomProcessor& p)
    : EditorFrame (p, bottomFrameDef(), bottomSuppliers (p)),
      polarityButton (addHeaderSwitch (juce::CharPointer_UTF8 ("\xc3\x98"), palette::red, "polarity", 62))
{
    polarityButton.setTooltip (bottomHelpTexts().at ("polarity"));
    for (const auto& c : bottomCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (bottomVaikutukset(), bottomHelpTexts(), bottomNakymaDef(), bottomEasyCards());
}

BottomEditor::~BottomEditor() = default;

juce::AudioProcessorEditor* BottomProcessor::createEditor()
{
    return new BottomEditor (*this);
}
