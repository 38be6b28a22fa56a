/*
 * Lays out the neon screen beside a card of macro knobs and drives both from one 30 Hz timer. A
 * tick first lets the knobs follow their parameters, then tells the screen which parameters a
 * dragged knob holds, then advances the screen with the output level, so a drag takes effect in
 * that same tick. Ticks do nothing while the view is hidden, and becoming visible runs one at
 * once.
 */
#include "ui/easy/Nakyma.h"

#include "ui/ModuleRowLayout.h"
#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace easy
{
namespace
{
constexpr int screenWidth = 300;
constexpr int cardLeft = 311;
// The 132-pixel row plus an 11-pixel gap, the same gap as between the screen's right edge at 300
// and the card at 311.
constexpr int extraRowSpace = 143;
constexpr int extraRowHeight = 132;
} // namespace

Nakyma::Nakyma (juce::AudioProcessorValueTreeState& apvts, const NakymaDef& def) : ruutu (apvts, def)
{
    addAndMakeVisible (ruutu);
    for (const auto& m : def.makros)
    {
        nuppis.push_back (std::make_unique<MakroNuppi> (apvts, m));
        addAndMakeVisible (*nuppis.back());
    }
    startTimerHz (30);
}

Nakyma::~Nakyma()
{
    stopTimer();
}

ambrelo::Module* Nakyma::addModule (std::unique_ptr<ambrelo::Module> module)
{
    auto* m = module.get();
    addAndMakeVisible (*m);
    extraModules.push_back (std::move (module));
    // Adding a child leaves the view's own bounds unchanged, so JUCE would not call this by
    // itself.
    resized();
    return m;
}

int Nakyma::macroCardHeight() const
{
    return getHeight() - (extraModules.empty() ? 0 : extraRowSpace);
}

void Nakyma::resized()
{
    const auto w = getWidth(), h = getHeight();
    ruutu.setBounds (0, 0, juce::jmin (w, screenWidth), h);

    const auto cardHeight = macroCardHeight();
    if (! nuppis.empty())
    {
        const auto each = juce::jmax (0, (w - cardLeft - 20) / (int) nuppis.size());
        for (size_t i = 0; i < nuppis.size(); ++i)
            nuppis[i]->setBounds (cardLeft + 10 + (int) i * each, 6, each, juce::jmax (0, cardHeight - 12));
    }

    const auto rowHeight = juce::jmin (h, extraRowHeight);
    ambrelo::layoutModuleRow ({ cardLeft, h - rowHeight, juce::jmax (0, w - cardLeft), rowHeight }, extraModules);
}

void Nakyma::paint (juce::Graphics& g)
{
    const juce::Rectangle<float> card ((float) cardLeft + 1.0f, 1.0f, (float) (getWidth() - cardLeft - 2),
                                       (float) (macroCardHeight() - 2));
    if (card.isEmpty())
        return;
    look::drawCardBody (g, card);
}

void Nakyma::tick()
{
    for (auto& n : nuppis)
        n->fitToParameters();
    for (auto& n : nuppis)
        if (n->isDragging())
            ruutu.showItemsOf (n->linkedParameters());
    ruutu.update (levelSupplier ? levelSupplier() : 0.0f);
}

void Nakyma::timerCallback()
{
    if (isVisible())
        tick();
}

void Nakyma::visibilityChanged()
{
    if (isVisible())
        timerCallback();
}
} // namespace easy
