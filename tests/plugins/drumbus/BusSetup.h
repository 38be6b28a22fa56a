#pragma once

#include "BusProcessor.h"
#include "support/ParameterSetup.h"
#include "support/Timeline.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace juce::detail
{
// JUCE's own message dispatch, one message at a time (the modal loops are switched off in our
// builds, so a test pumps the queue with this).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace ambrelo::test
{

/** Every stage out, unity input: the chain is a plain delay. */
inline constexpr std::pair<const char*, float> busModulesOff[] = {
    { "floorOn", 0.0f }, { "monoLowOn", 0.0f }, { "compOn", 0.0f }, { "distOn", 0.0f }, { "tameOn", 0.0f },
    { "limOn", 0.0f }, { "loudOn", 0.0f }, { "ameOn", 0.0f }, { "input", 0.0f },
};

/** Runs the message thread's queue (this thread's) until done() or ms have passed. */
inline void pumpMessages (int ms, const std::function<bool()>& done = [] { return false; })
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end && ! done())
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Plays a stereo signal through the processor in blocks, on the calling thread. */
inline void playThrough (BusProcessor& p, std::vector<float>& left, std::vector<float>& right, int block)
{
    juce::MidiBuffer midi;
    for (int pos = 0; pos < (int) left.size(); pos += block)
    {
        const int n = std::min (block, (int) left.size() - pos);
        float* ch[2] = { left.data() + pos, right.data() + pos };
        juce::AudioBuffer<float> buffer (ch, 2, n);
        p.processBlock (buffer, midi);
    }
}
} // namespace ambrelo::test
