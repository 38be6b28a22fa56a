// libFuzzer target: arbitrary bytes handed to one plug-in's setStateInformation, as a host hands
// over a saved project, then a block of processing. The plug-in is chosen at build time
// (fuzz/CMakeLists.txt builds one of these per plug-in).
//
// A crash, a hang, a sanitizer report or a sample that is not finite ends the run.
//
// Run with --write-seeds DIR to write real states of the plug-in (its defaults, random settings,
// older versions, a saved sync lock) as the seed corpus.
#include AMBRELO_PROCESSOR_HEADER

#include "support/Signals.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace
{
using Processor = AMBRELO_PROCESSOR_CLASS;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 64; // short: the state is what varies, and a run needs millions of inputs

/** One instance for the whole run: states land on an instance that already played, as in a host. */
struct Harness
{
    std::unique_ptr<Processor> processor;
    ambrelo::test::HitTrain track;
    int playhead = 0;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    Harness()
    {
        juce::MessageManager::getInstance();
        processor = std::make_unique<Processor>();
        processor->setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor->prepareToPlay (sampleRate, blockSize);
        ambrelo::test::HitTrainSettings settings;
        settings.sampleRate = sampleRate;
        track = ambrelo::test::makeHitTrain (settings);
    }

    void processOneBlock()
    {
        if (playhead + blockSize > track.size())
            playhead = 0;
        buffer.copyFrom (0, 0, track.left.data() + playhead, blockSize);
        buffer.copyFrom (1, 0, track.right.data() + playhead, blockSize);
        playhead += blockSize;
        processor->processBlock (buffer, midi);
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (buffer.getSample (c, i)))
                {
                    std::fprintf (stderr, "non-finite output %g at channel %d, sample %d\n",
                                  (double) buffer.getSample (c, i), c, i);
                    std::abort();
                }
    }
};

Harness& harness()
{
    static Harness h;
    return h;
}

bool writeFile (const juce::File& file, const juce::MemoryBlock& blob)
{
    return file.replaceWithData (blob.getData(), blob.getSize());
}

juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (xml, blob);
    return blob;
}

/** Real states: the defaults, random settings of every parameter, the same as older versions and
    with a saved sync lock. */
int writeSeeds (const char* folder)
{
    const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (folder));
    if (! dir.createDirectory())
        return 1;
    Processor processor;
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    bool ok = writeFile (dir.getChildFile ("default"), blob);

    std::mt19937 rng (17);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (int k = 0; k < 4; ++k)
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (value (rng));
        processor.getStateInformation (blob);
        ok = ok && writeFile (dir.getChildFile ("random-" + juce::String (k)), blob);

        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        if (xml == nullptr)
            return 1;
        xml->setAttribute ("versio", k + 1);
        if (k == 0)
            xml->removeAttribute ("versio");
        if (k == 3)
        {
            xml->setAttribute ("syncLag", 37);
            xml->setAttribute ("syncPol", -1.0);
        }
        ok = ok && writeFile (dir.getChildFile ("edited-" + juce::String (k)), blobOf (*xml));
    }
    return ok ? 0 : 1;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    for (int i = 1; i + 1 < *argc; ++i)
        if (std::strcmp ((*argv)[i], "--write-seeds") == 0)
        {
            juce::MessageManager::getInstance();
            std::exit (writeSeeds ((*argv)[i + 1]));
        }
    harness();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& h = harness();
    h.processor->setStateInformation (data, (int) std::min<std::size_t> (size, 1u << 30));
    h.processOneBlock();
    // What loaded must save again, as when the host saves the project.
    juce::MemoryBlock saved;
    h.processor->getStateInformation (saved);
    return 0;
}
