/*
 * Builds one button per value string of a parameter and keeps the lit button and the parameter in
 * step. A click lights its button, sends the index to the parameter as one complete gesture and
 * then calls onChange; a change of the parameter comes back through the attachment and only moves
 * the light.
 */
#include "ui/ChoiceRow.h"

#include "ui/Palette.h"
#include "ui/look/Drawing.h"

namespace ambrelo
{
ChoiceRow::ChoiceRow (juce::AudioProcessorValueTreeState& apvts, const juce::String& paramID, juce::Colour accent)
{
    auto* param = apvts.getParameter (paramID);
    jassert (param != nullptr); // a choice row needs its parameter
    if (param == nullptr)
        return;

    name = param->getName (32);
    const auto choices = param->getAllValueStrings();
    for (int i = 0; i < choices.size(); ++i)
    {
        auto b = std::make_unique<juce::TextButton> (choices[i]);
        b->setColour (juce::TextButton::buttonOnColourId, accent);
        b->setColour (juce::TextButton::buttonColourId, palette::controlTrack);
        b->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        b->setColour (juce::TextButton::textColourOffId, palette::inkSoft);
        int edges = 0;
        if (i < choices.size() - 1)
            edges |= juce::Button::ConnectedOnRight;
        if (i > 0)
            edges |= juce::Button::ConnectedOnLeft;
        b->setConnectedEdges (edges);
        b->onClick = [this, i] {
            setSelectedIndex (i);
            if (attachment != nullptr)
                attachment->setValueAsCompleteGesture ((float) i);
            if (onChange)
                onChange (i);
        };
        addAndMakeVisible (*b);
        buttons.push_back (std::move (b));
    }

    // The callback gets the plain, not the normalised value, which for a choice is its index.
    attachment = std::make_unique<juce::ParameterAttachment> (
        *param, [this] (float value) { setSelectedIndex (juce::roundToInt (value)); });
    attachment->sendInitialUpdate();
}

ChoiceRow::~ChoiceRow()
{
    // Its callback captures this, so it goes before the buttons.
    attachment.reset();
}

void ChoiceRow::setSelectedIndex (int index)
{
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState ((int) i == index, juce::dontSendNotification);
}

void ChoiceRow::resized()
{
    if (buttons.empty())
        return;
    const auto rowHeight = getHeight() - 16;
    const auto h = juce::jmax (0, rowHeight - 12);
    // Whole pixels only, the rest stays free at the right: a width of 200 with 3 buttons gives w =
    // 65 and buttons at 2, 67 and 132, ending at 197.
    const auto w = (getWidth() - 4) / (int) buttons.size();
    for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setBounds (2 + (int) i * w, 6, juce::jmax (0, w), h);
}

void ChoiceRow::paint (juce::Graphics& g)
{
    g.setFont (look::font (8.0f));
    g.setColour (palette::inkSoft);
    look::drawSpacedText (g, name.toUpperCase(), { (float) getWidth() / 2.0f - 11.0f, (float) getHeight() - 4.0f }, 1.4f);
}
} // namespace ambrelo
