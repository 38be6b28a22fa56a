/*
 * Builds and draws one card: a title band with an optional IN switch, and below it an optional
 * choice row followed by the knobs. The constructor creates the children from the parameter IDs,
 * resized places them, and paint draws what surrounds them. The row layout shares out widths by
 * the weight and minimum width computed here, so the pixel offsets in minimumWidth, resized and
 * paint have to agree.
 */
#include "ui/Module.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

#include <cmath>

namespace ambrelo
{
namespace
{
constexpr int titleBandMax = 30;
constexpr float titleSpacing = 1.9f;

juce::Font titleFont()
{
    return look::font (10.5f);
}
} // namespace

Module::Module (juce::AudioProcessorValueTreeState& apvts, juce::String titleText, juce::Colour accentColour,
                juce::Colour knobColour, juce::StringRef onID, const std::vector<ParamDef>& knobDefs,
                juce::StringRef choiceID)
    : title (std::move (titleText)),
      onParamID (onID),
      choiceParamID (choiceID),
      accent (accentColour)
{
    if (choiceParamID.isNotEmpty())
    {
        choice = std::make_unique<ChoiceRow> (apvts, choiceParamID, accent);
        addAndMakeVisible (*choice);
    }

    for (const auto& def : knobDefs)
    {
        knobs.push_back (std::make_unique<ParamKnob> (apvts, def, knobColour));
        addAndMakeVisible (*knobs.back());
    }

    if (onParamID.isNotEmpty())
    {
        inSwitch = std::make_unique<juce::ToggleButton> ("IN");
        inSwitch->setColour (juce::TextButton::buttonOnColourId, accent);
        addAndMakeVisible (*inSwitch);
        if (apvts.getParameter (onParamID) != nullptr)
            inAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, onParamID, *inSwitch);
        if (choice != nullptr)
        {
            // A choice of a switched-off block does nothing, so it is greyed; the knobs stay live
            // so the block can be set up before it is switched in.
            // (on every state change, not only clicks: automation and state loads move the switch too)
            inSwitch->onStateChange = [this] { choice->setEnabled (inSwitch->getToggleState()); };
            // The attachment set the switch before the callback existed, so the first state is
            // applied by hand.
            choice->setEnabled (inSwitch->getToggleState());
        }
    }
}

Module::~Module()
{
    // The attachment refers to the switch, so it goes first, whatever order the members are
    // declared in.
    inAttachment.reset();
}

void Module::setGlow (bool on, juce::Colour colour) noexcept
{
    // No repaint is requested here, so a caller that wants the change seen at once must ask for
    // one.
    glowOn = on;
    glowColour = colour;
}

float Module::preferredWeight() const
{
    if (knobs.empty() && choice == nullptr)
        return 0.9f;
    // A choice row with three rotary knobs gives 2.4 + 3 = 5.4; a linear knob counts 4.2 because
    // its slider can be up to 240 wide.
    float w = choice != nullptr ? 2.4f : 0.0f;
    for (const auto& k : knobs)
        w += k->isLinearKnob() ? 4.2f : 1.0f;
    return w;
}

int Module::minimumWidth() const
{
    // The title starts 29 in and is clipped 6 short of the switch, which sits 61 from the right edge.
    const auto titleWidth = look::spacedTextWidth (titleFont(), title.toUpperCase(), titleSpacing);
    // A title 60.3 wide with a switch gives 90 + 67 = 157: the switch then starts at 96 and the
    // clip ends at 90, just past the title's end at 89.3.
    return (int) std::ceil (29.0f + titleWidth) + (inSwitch != nullptr ? 67 : 12);
}

void Module::resized()
{
    const auto a = getWidth() - 4;
    const auto b = juce::jmax (0, getHeight() - 4);
    const auto t = juce::jmin (b, titleBandMax);

    if (inSwitch != nullptr)
    {
        const auto x = a >= 48 ? a - 48 - 9 : (a - 48) / 2 - 9;
        inSwitch->setBounds (x, 2 + (t - 20) / 2, 48, 20);
    }

    // At height 143, b is 139 and t is 30, so the content starts at 34 and is 105 high; without
    // room below the band its height is 0.
    const auto top = t + 4;
    const auto f = b - t < 5 ? 0 : b - t - 4;
    const auto g = juce::jmax (0, a - 16);

    auto knobX = 10;
    auto knobW = g;
    if (choice != nullptr)
    {
        // At width 220, g is 200 and s is 104: the choice gets 100 from x 12, and the knobs share
        // 96 from x 114.
        const auto s = knobs.empty() ? g : juce::roundToInt (0.52f * (float) g);
        choice->setBounds (12, top + 4, juce::jmax (0, s - 4), juce::jmax (0, f - 8));
        knobX = s + 10;
        knobW = g - s;
    }

    if (! knobs.empty())
    {
        const auto each = knobW / (int) knobs.size();
        for (size_t i = 0; i < knobs.size(); ++i)
            knobs[i]->setBounds (knobX + (int) i * each, top, each, f);
    }
}

void Module::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    look::drawCardBody (g, r);

    if (glowOn)
    {
        for (int i = 0; i < 2; ++i)
        {
            g.setColour (glowColour.withAlpha (0.38f - 0.16f * (float) i));
            g.drawRoundedRectangle (r.reduced (1.0f + 1.8f * (float) i), 7.5f - (float) i, 1.6f);
        }
    }

    // The card draws the rings because they can be wider than the knob, whose own drawing is
    // clipped to its bounds: at knob width 60 the outer ring is 54 + 7.8 = 61.8 across.
    for (const auto& k : knobs)
    {
        if (! k->isHighlighted())
            continue;
        const auto kb = k->getBounds().toFloat();
        for (int i = 0; i < 2; ++i)
        {
            g.setColour (k->getHighlightColour().withAlpha (0.36f - 0.16f * (float) i));
            if (k->isLinearKnob())
            {
                const auto sb = k->getSlider().getBounds().toFloat() + kb.getPosition();
                g.drawRoundedRectangle (sb.expanded (3.0f + 2.0f * (float) i), 5.0f, 1.6f);
            }
            else
            {
                const auto d = juce::jmin (kb.getWidth() - 6.0f, 58.0f);
                // 31 is the middle of the knob's 62-high slider band, so the ring is centred on
                // the rotary slider.
                const auto ring = juce::Rectangle<float> (d, d)
                                      .withCentre ({ kb.getX() + kb.getWidth() / 2.0f, kb.getY() + 31.0f })
                                      .expanded (1.5f + 2.4f * (float) i);
                g.drawEllipse (ring, 1.6f);
            }
        }
    }

    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.045f), r.getX(), r.getY(),
                                             juce::Colours::transparentWhite, r.getX(), r.getY() + 34.0f, false));
    g.fillRoundedRectangle (r.withHeight (34.0f), 11.0f);

    const auto c = r.getY() + juce::jmin (r.getHeight(), (float) titleBandMax) / 2.0f;
    g.setColour (accent.withAlpha (0.3f));
    g.fillEllipse (r.getX() + 13.0f - 2.5f, c - 3.5f - 2.5f, 12.0f, 12.0f);
    g.setColour (accent);
    g.fillEllipse (r.getX() + 13.0f, c - 3.5f, 7.0f, 7.0f);

    // The clip keeps a title too long for the card from running under the switch; minimumWidth
    // counts on the same 6.
    juce::Graphics::ScopedSaveState state (g);
    if (inSwitch != nullptr)
        g.reduceClipRegion (juce::Rectangle<int> (0, 0, juce::jmax (0, inSwitch->getX() - 6), getHeight()));
    g.setFont (titleFont());
    g.setColour (palette::ink);
    look::drawSpacedText (g, title.toUpperCase(), { r.getX() + 28.0f, c + 4.0f }, titleSpacing);
}
} // namespace ambrelo
