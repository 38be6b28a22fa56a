#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ambrelo
{
/** What the lamp needs of one satellite slot, copied by the editor from the bus. */
struct SatelliteReading
{
    bool active = false;
    float peak = 0.0f;
    juce::uint32 writeTimeMs = 0;  ///< the slot's last write, on the millisecond counter
    juce::String trackName;        ///< empty until the transmitter publishes one
};

/** Shows whether the satellite link the plug-in listens to is alive, with the transmitting track. */
class SatelliteLamp : public juce::Component, public juce::Timer
{
public:
    using Reader = std::function<SatelliteReading (int slot)>;

    /** name goes before the slot number ("RX", "TX"); reader fetches a slot's fields (15 Hz). */
    SatelliteLamp (juce::String name, std::function<int()> slotSupplier, Reader reader = {});
    ~SatelliteLamp() override;

    void setReader (Reader newReader) { reader = std::move (newReader); }

    /** A 64-byte track name as a writer left it: always terminated, read as UTF-8. */
    static juce::String trackNameFromBytes (const char* bytes64);

    bool isLit() const noexcept { return lit; }
    juce::String getText() const;

    void timerCallback() override;
    void paint (juce::Graphics&) override;

private:
    std::function<int()> slotSupplier;
    Reader reader;
    juce::String name;
    bool lit = false;
    int slot = 0;
    juce::String trackName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SatelliteLamp)
};

/** The dot both lamps draw, in their text box's terms. */
void drawLampDot (juce::Graphics&, juce::Rectangle<float> bounds, juce::Colour colour);
/** The text box right of the dot. */
juce::Rectangle<float> lampTextArea (juce::Rectangle<float> bounds);
} // namespace ambrelo
