/*
 * Assembles the Snare Bottom's editor from tables: the header switch is created while the members
 * initialise, the cards follow, and finishFrame then receives the influence, help and easy-view
 * data.
 */
#include "BottomEditor.h"

#include "ui/Palette.h"
#include "ui/HeaderSuppliers.h"

namespace
{
// The lambda holds a reference, so the processor must outlive the returned suppliers.
ambrelo::EditorSuppliers bottomSuppliers (BottomProcessor& p)
{
    // The bar reads an atomic the audio thread stores, without a lock.
    return ambrelo::channelSuppliers ([&p] { return p.gate.grMeterDb.load (std::memory_order_relaxed); }, p.satellite, p.sync);
}
} // namespace

BottomEditor::BottomEditor (BottomProcessor& p)
    : EditorFrame (p, bottomFrameDef(), bottomSuppliers (p)),
      polarityButton (addHeaderSwitch (juce::CharPointer_UTF8 ("\xc3\x98"), palette::red, "polarity", 62))
{
    // at() throws on a missing key, so the help table must keep its "polarity" entry.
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
