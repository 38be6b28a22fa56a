#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace ambrelo
{
/** A plain editor for a plug-in whose own editor is not built yet: one labelled control per
    parameter (a slider, a toggle for a switch, a menu for a choice), each bound through JUCE's
    parameter attachments, which are safe against changes from any thread. JUCE's generic editor
    is not: it adds itself to the processor's listeners as it opens and closes, a list JUCE walks
    without a lock from whatever thread sets a parameter, so automation while it opened crashed. */
class ParameterListEditor : public juce::AudioProcessorEditor
{
public:
    explicit ParameterListEditor (juce::AudioProcessor& processor);
    ~ParameterListEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int rowHeight = 28;

private:
    struct Row;

    juce::Viewport viewport;
    juce::Component content;
    std::vector<std::unique_ptr<Row>> rows;
};
} // namespace ambrelo
