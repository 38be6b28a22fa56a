#pragma once

#include "OverheadProcessor.h"
#include "support/ParameterSetup.h"
#include "support/Timeline.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <vector>

namespace ambrelo::test
{
/** Every switch off and every always-running stage at rest: the chain is a plain delay. */
inline constexpr std::pair<const char*, float> overheadModulesOff[] = {
    { "eqOn", 0 },   { "dynOn", 0 },    { "gritOn", 0 }, { "glueOn", 0 }, { "duckOn", 0 },
    { "transOn", 0 }, { "monoLowOn", 0 }, { "centerOn", 0 }, { "satOn", 0 }, { "syncOn", 0 },
    { "limOn", 0 },  { "slam", 0 },     { "nasa", 100 }, { "input", 0 },
};


/** Runs a stereo signal through the processor in blocks of `block`, on a timeline from `start`;
    before each block `beforeBlock (position, length)` runs (to write bus feeds). */
template <typename BeforeBlock>
void runStereo (juce::AudioProcessor& p, Timeline& timeline, std::vector<float>& left,
                std::vector<float>& right, int block, std::int64_t start, BeforeBlock&& beforeBlock)
{
    juce::MidiBuffer midi;
    const int n = (int) left.size();
    for (int pos = 0; pos < n; pos += block)
    {
        const int len = std::min (block, n - pos);
        timeline.samples = start + pos;
        beforeBlock (start + pos, len);
        juce::AudioBuffer<float> b (2, len);
        b.copyFrom (0, 0, left.data() + pos, len);
        b.copyFrom (1, 0, right.data() + pos, len);
        p.processBlock (b, midi);
        std::copy_n (b.getReadPointer (0), len, left.begin() + pos);
        std::copy_n (b.getReadPointer (1), len, right.begin() + pos);
    }
}

inline void runStereo (juce::AudioProcessor& p, Timeline& timeline, std::vector<float>& left,
                       std::vector<float>& right, int block = 512, std::int64_t start = 0)
{
    runStereo (p, timeline, left, right, block, start, [] (std::int64_t, int) {});
}
} // namespace ambrelo::test
