#include "TomEditor.h"

#include "ui/HeaderSuppliers.h"

namespace
{
ambrelo::EditorSuppliers tomSuppliers (TomProcessor& p)
{
    // The bar reads an atomic the audio thread stores, without a lock.
    return ambrelo::channelSuppliers ([&p] { return p.gate.grMeterDb.load (std::memory_order_relaxed); }, p.satellite, p.sync);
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
