#pragma once

#include "ui/Module.h"
#include "ui/easy/MakroNuppi.h"
#include "ui/easy/NeonRuutu.h"

#include <functional>
#include <memory>
#include <vector>

namespace easy
{
/** The Super Easy view: the neon screen on the left, a card of macro knobs beside it and an
    optional row of ordinary cards below the knobs. */
class Nakyma : public juce::Component, private juce::Timer
{
public:
    Nakyma (juce::AudioProcessorValueTreeState& apvts, const NakymaDef& def);
    ~Nakyma() override;

    /** The current output level for the screen's pulse. */
    std::function<float()> levelSupplier;

    /** Adds an extra card below the macro knobs and lays the view out again. */
    ambrelo::Module* addModule (std::unique_ptr<ambrelo::Module> module);

    /** One 30 Hz step: macro knobs follow their parameters, the screen follows them and the level. */
    void tick();

    NeonRuutu& getRuutu() noexcept { return ruutu; }
    const std::vector<std::unique_ptr<MakroNuppi>>& getNuppis() const noexcept { return nuppis; }
    const ambrelo::ModuleRow& getExtraModules() const noexcept { return extraModules; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;

private:
    void timerCallback() override;
    int macroCardHeight() const;

    NeonRuutu ruutu;
    std::vector<std::unique_ptr<MakroNuppi>> nuppis;
    ambrelo::ModuleRow extraModules;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Nakyma)
};
} // namespace easy
