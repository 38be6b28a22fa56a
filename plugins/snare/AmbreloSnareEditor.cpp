#include "AmbreloSnareEditor.h"

#include "ui/HeaderSuppliers.h"

namespace
{
// As the hub the Snare's lamp shows 3 ("HUB"); it measures and locks only while another Snare
// holds stream record 0.
ambrelo::EditorSuppliers snareSuppliers (AmbreloSnareProcessor& p)
{
    // The bar reads an atomic the audio thread stores, without a lock.
    return ambrelo::channelSuppliers ([&p] { return p.limiter.grMeterDb.load (std::memory_order_relaxed); },
                                      p.satellite, p.sync);
}
} // namespace

AmbreloSnareEditor::AmbreloSnareEditor (AmbreloSnareProcessor& p)
    : EditorFrame (p, snareFrameDef(), snareSuppliers (p))
{
    for (const auto& c : snareCards())
        addModule (c.row, c.title, c.colour, c.onParamID, c.knobs, c.choiceParamID);
    finishFrame (snareVaikutukset(), snareHelpTexts(), snareNakymaDef(), snareEasyCards());
}

AmbreloSnareEditor::~AmbreloSnareEditor() = default;
