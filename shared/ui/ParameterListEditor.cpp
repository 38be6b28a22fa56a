/*
 * Shows a processor's ranged parameters as a scrolling list of labelled controls. Each Row picks a
 * control by the parameter's type and ties the two together with a JUCE attachment, so no code
 * here copies values. The constructor fills the rows, puts them in content, hands that to the
 * viewport and sets the size last, which makes resized() lay everything out.
 */
#include "ui/ParameterListEditor.h"

namespace ambrelo
{
struct ParameterListEditor::Row : juce::Component
{
    explicit Row (juce::RangedAudioParameter& p)
    {
        name.setText (p.getName (64), juce::dontSendNotification);
        addAndMakeVisible (name);

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        {
            auto box = std::make_unique<juce::ComboBox>();
            // Item IDs start at 1 because a ComboBox keeps 0 for "nothing selected"; the choice
            // with index 0 gets ID 1.
            box->addItemList (choice->choices, 1);
            comboAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*choice, *box);
            control = std::move (box);
        }
        else if (auto* toggle = dynamic_cast<juce::AudioParameterBool*> (&p))
        {
            auto button = std::make_unique<juce::ToggleButton>();
            buttonAttachment = std::make_unique<juce::ButtonParameterAttachment> (*toggle, *button);
            control = std::move (button);
        }
        else
        {
            // Whatever is neither a choice nor a switch ends up here, so every ranged parameter
            // gets a control.
            auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
            sliderAttachment = std::make_unique<juce::SliderParameterAttachment> (p, *slider);
            control = std::move (slider);
        }
        addAndMakeVisible (*control);
    }

    void resized() override
    {
        auto area = getLocalBounds().reduced (4, 2);
        name.setBounds (area.removeFromLeft (180));
        control->setBounds (area);
    }

    juce::Label name;
    std::unique_ptr<juce::Component> control;
    // Declared after the control, so they go first: they refer to it.
    std::unique_ptr<juce::SliderParameterAttachment> sliderAttachment;
    std::unique_ptr<juce::ButtonParameterAttachment> buttonAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> comboAttachment;
};

ParameterListEditor::ParameterListEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
{
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
        {
            rows.push_back (std::make_unique<Row> (*ranged));
            content.addAndMakeVisible (*rows.back());
        }
    // The false leaves ownership here: content is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);
    setResizable (true, false);
    // Three rows give 3 * 28 = 84 pixels. From 23 rows on (644) the height stays at 640 and the
    // rest is reached by scrolling; with no rows the window is still one row high.
    setSize (560, std::min (640, std::max (rowHeight, (int) rows.size() * rowHeight)));
}

ParameterListEditor::~ParameterListEditor()
{
    // Members go in reverse order, so content dies before the viewport; detach it while both
    // exist.
    viewport.setViewedComponent (nullptr, false);
}

void ParameterListEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ParameterListEditor::resized()
{
    viewport.setBounds (getLocalBounds());
    // Read after setBounds(), since the visible width follows from the viewport's new size.
    const int width = viewport.getMaximumVisibleWidth();
    content.setSize (width, (int) rows.size() * rowHeight);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, (int) i * rowHeight, width, rowHeight);
}
} // namespace ambrelo
