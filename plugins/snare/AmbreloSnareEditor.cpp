#include "AmbreloSnareEditor.h"

#include "ui/SatelliteBusReader.h"

namespace
{
// What the header reads of the processor: fields the audio and analysis threads store
// atomically, read here without a lock.
float limiterReductionDb (AmbreloSnareProcessor& p)
{
    return p.limiter.grMeterDb.load (std::memory_order_relaxed);
}

int satelliteSlot (AmbreloSnareProcessor& p)
{
    return p.satellite.satSlotIndex.load (std::memory_order_relaxed);
}

// As the hub the Snare shows 3 ("HUB"); it measures and locks only while another Snare holds
// stream record 0.
int syncLampState (AmbreloSnareProcessor& p)
{
    if (! p.sync.syncActive.load (std::memory_order_relaxed))
        return 0;
    if (p.sync.isReference.load (std::memory_order_relaxed))
        return 3;
    return p.sync.analyser.state.load (std::memory_order_relaxed);
}

float syncPolarity (AmbreloSnareProcessor& p)
{
    return p.sync.analyser.polarity.load (std::memory_order_relaxed);
}

ambrelo::EditorSuppliers snareSuppliers (AmbreloSnareProcessor& p)
{
    ambrelo::EditorSuppliers s;
    s.barReduction = [&p] { return limiterReductionDb (p); };
    s.satelliteSlot = [&p] { return satelliteSlot (p); };
    s.satelliteReader = ambrelo::satelliteBusReader();
    s.syncState = [&p] { return syncLampState (p); };
    s.syncPolarity = [&p] { return syncPolarity (p); };
    return s;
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
