#include "KickEditor.h"

#include "ui/HeaderSuppliers.h"

namespace
{
ambrelo::EditorSuppliers kickSuppliers (KickProcessor& p)
{
    // The bar reads an atomic the audio thread stores, without a lock.
    return ambrelo::channelSuppliers ([&p] { return p.gate.grMeterDb.load (std::memory_order_relaxed); }, p.satellite, p.sync);
}
} // namespace

KickEditor::KickEditor (KickProcessor& p) : EditorFrame (p, kickFrameDef(), kickSuppliers (p))
{
    for (const auto& c : kickCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (kickVaikutukset(), kickHelpTexts(), kickNakymaDef(), kickEasyCards());
}

KickEditor::~KickEditor() = default;
