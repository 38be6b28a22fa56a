/*
 * Generates or reads test audio, drives it through a chain of plug-ins in blocks, and measures and
 * writes what comes out. The caller fills a buffer with makeSignal or readWav, calls prepareChain
 * with the same BlockPlan that it then gives to render, and gets back the output audio and its
 * RenderStats. One working buffer passes from plug-in to plug-in, so the output of one is the
 * input of the next. Both random generators start from given seeds, so a run's signal and its
 * block sizes can be repeated.
 */
#include "Render.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace ambrelo::host
{
namespace
{
    // A number too large for long long comes back from strtoll as the largest or smallest one,
    // which the range checks in BlockPlan::parse then refuse. The value may be overwritten even
    // when the result is false.
    bool parseInt (const std::string& s, long long& v)
    {
        if (s.empty())
            return false;
        char* end = nullptr;
        v = std::strtoll (s.c_str(), &end, 10);
        return *end == 0;
    }

    // Keeps empty parts and always returns at least one, so callers may read parts[0] unchecked:
    // "sine:440:-6" gives three parts, "a::b" gives "a", "" and "b".
    std::vector<std::string> split (const std::string& s, char sep)
    {
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;)
        {
            const auto pos = s.find (sep, start);
            parts.push_back (s.substr (start, pos - start));
            if (pos == std::string::npos)
                return parts;
            start = pos + 1;
        }
    }
} // namespace

bool parseNumber (const std::string& s, double& v)
{
    // strtod reads nothing from an empty text and stops at its terminator, which the test below
    // would take for a valid 0.
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtod (s.c_str(), &end);
    // The terminator test refuses trailing text such as "12x"; isfinite refuses "nan", "inf" and
    // numbers that overflow, such as "1e999".
    return *end == 0 && std::isfinite (v);
}

// "512" sets both sizes to 512 and "1:8192" sets 1 and 8192. Sizes must lie in 1 to 1048576 (2^20)
// with the smaller first. The members are written only once the whole text has passed, so a
// refused text leaves the plan as it was.
bool BlockPlan::parse (const std::string& text)
{
    const auto parts = split (text, ':');
    long long a = 0, b = 0;
    if (parts.size() == 1 && parseInt (parts[0], a) && a >= 1 && a <= 1 << 20)
    {
        minSize = maxSize = (int) a;
        return true;
    }
    if (parts.size() == 2 && parseInt (parts[0], a) && parseInt (parts[1], b) && a >= 1 && b >= a && b <= 1 << 20)
    {
        minSize = (int) a;
        maxSize = (int) b;
        return true;
    }
    return false;
}

// A channel that does not exist and a run without samples read as 0. A sum of squares of 480 over
// 48000 samples gives sqrt (0.01) = 0.1.
double RenderStats::rms (int channel) const
{
    if (samples <= 0 || channel < 0 || channel >= (int) sumSquares.size())
        return 0.0;
    return std::sqrt (sumSquares[(size_t) channel] / (double) samples);
}

bool makeSignal (const std::string& kind, int channels, std::int64_t length, double sampleRate,
                 juce::AudioBuffer<float>& out, std::string& error)
{
    const auto parts = split (kind, ':');
    const auto& name = parts[0];
    std::vector<double> args;
    // Arguments can be left out only from the end: "sine::-6" fails, because parseNumber refuses
    // the empty part.
    for (size_t i = 1; i < parts.size(); ++i)
    {
        double v = 0;
        if (! parseNumber (parts[i], v))
        {
            error = "malformed number in signal: " + kind;
            return false;
        }
        args.push_back (v);
    }
    auto arg = [&args] (size_t i, double fallback) { return i < args.size() ? args[i] : fallback; };

    out.setSize (channels, (int) length);
    out.clear();
    // The fixed seed makes the noise the same on each run. The channels draw from this one
    // generator in turn, so their noise differs from channel to channel.
    std::mt19937 rng (12345);
    std::uniform_real_distribution<float> uni (-1.0f, 1.0f);

    for (int c = 0; c < channels; ++c)
    {
        float* x = out.getWritePointer (c);
        if (name == "impulse")
        {
            const auto at = (std::int64_t) arg (0, 0);
            // A position outside the buffer leaves the channel silent and is not an error.
            if (at >= 0 && at < length)
                x[at] = 1.0f;
        }
        else if (name == "sine")
        {
            // Levels in dB become linear factors: the default of -12 gives 10^(-0.6), about 0.25.
            const double f = arg (0, 1000.0), g = std::pow (10.0, arg (1, -12.0) / 20.0);
            for (std::int64_t i = 0; i < length; ++i)
                x[i] = (float) (g * std::sin (2.0 * juce::MathConstants<double>::pi * f * (double) i / sampleRate));
        }
        else if (name == "noise")
        {
            const float g = (float) std::pow (10.0, arg (0, 0.0) / 20.0);
            for (std::int64_t i = 0; i < length; ++i)
                x[i] = g * uni (rng);
        }
        else if (name == "silence")
        {
        }
        else if (name == "nan" || name == "inf")
        {
            // Mostly music-like noise with bad samples in it, as a broken upstream plug-in would send.
            const float bad = name == "nan" ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
            // A bad sample falls on every 997th index. As 997 is odd, these indices alternate
            // between even and odd, and so does the sign: plus at 0, minus at 997, plus at 1994.
            for (std::int64_t i = 0; i < length; ++i)
                x[i] = (i % 997 == 0) ? (i % 2 == 0 ? bad : -bad) : 0.5f * uni (rng);
        }
        else if (name == "hits")
        {
            // A decaying low sine burst with a noisy attack every `period`.
            const double f = arg (0, 60.0);
            // Half a second between hits, 24000 samples at 48 kHz. Time restarts at 0 with each
            // hit: after 0.1 s the sine's envelope is down to about 0.17, while the click is at
            // about 0.01 after only 5 ms.
            const auto period = (std::int64_t) (sampleRate * 0.5);
            for (std::int64_t i = 0; i < length; ++i)
            {
                const double t = (double) (i % period) / sampleRate;
                const double env = std::exp (-t * 18.0);
                const double click = std::exp (-t * 900.0) * uni (rng);
                x[i] = (float) (0.8 * env * std::sin (2.0 * juce::MathConstants<double>::pi * f * t) + 0.3 * click);
            }
        }
        else
        {
            error = "unknown signal: " + name;
            return false;
        }
    }
    return true;
}

void prepareChain (const std::vector<juce::AudioPluginInstance*>& chain, double sampleRate, const BlockPlan& plan)
{
    // prepareToPlay sets the rate and block size itself: setting them first would make JUCE's
    // VST3 host take a second preparation for a repeat and skip it, and the plug-in would then
    // get blocks longer than it was prepared for.
    for (auto* p : chain)
        p->prepareToPlay (sampleRate, plan.maxSize);
}

RenderStats render (const std::vector<juce::AudioPluginInstance*>& chain, const juce::AudioBuffer<float>& input,
                    int outChannels, BlockPlan plan, std::vector<ParameterEvent> events,
                    juce::AudioBuffer<float>& output, const ProcessObserver& observer)
{
    // The loop below walks the events once, in order of time. The stable sort keeps events for the
    // same sample in the order given, so the last one for a parameter wins.
    std::stable_sort (events.begin(), events.end(),
                      [] (const auto& a, const auto& b) { return a.atSample < b.atSample; });

    const int total = input.getNumSamples();
    const int inChannels = input.getNumChannels();
    int width = std::max (inChannels, outChannels);
    // The shared buffer must be as wide as the widest plug-in, since each one processes it in
    // place.
    for (auto* p : chain)
        width = std::max ({ width, p->getTotalNumInputChannels(), p->getTotalNumOutputChannels() });

    output.setSize (outChannels, total);
    output.clear();

    juce::AudioBuffer<float> block (width, plan.maxSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (plan.seed);
    std::uniform_int_distribution<int> sizes (plan.minSize, plan.maxSize);

    RenderStats stats;
    stats.peak.assign ((size_t) outChannels, 0.0);
    stats.sumSquares.assign ((size_t) outChannels, 0.0);
    size_t nextEvent = 0;

    for (int pos = 0; pos < total;)
    {
        // The last block is cut to the samples that are left. A random size is drawn only when the
        // plan has a range.
        const int n = std::min (total - pos, plan.minSize == plan.maxSize ? plan.maxSize : sizes (rng));

        // Changes land on block starts: with blocks of 512, an event at sample 600 waits for the
        // block at 1024. An event later than the last block's start is not applied.
        while (nextEvent < events.size() && events[nextEvent].atSample <= pos)
        {
            auto& e = events[nextEvent++];
            e.parameter->beginChangeGesture();
            e.parameter->setValueNotifyingHost (e.normalised);
            e.parameter->endChangeGesture();
        }

        // The buffer was allocated for the largest block, and the last argument keeps that memory
        // for smaller ones, so a change of size does not reallocate.
        block.setSize (width, n, false, false, true);
        block.clear();
        for (int c = 0; c < inChannels && c < width; ++c)
            block.copyFrom (c, 0, input, c, pos, n);

        for (auto* p : chain)
        {
            // Channels a plug-in has no input for hold garbage in a real host; fill them so that a
            // plug-in that forgets to write them is caught.
            for (int c = p->getTotalNumInputChannels(); c < width; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), 0.5f, n);
            midi.clear();
            if (observer)
                observer (false);
            p->processBlock (block, midi);
            if (observer)
                observer (true);
        }

        for (int c = 0; c < outChannels; ++c)
        {
            const float* y = block.getReadPointer (std::min (c, width - 1));
            output.copyFrom (c, pos, y, n);
            for (int i = 0; i < n; ++i)
            {
                const double v = y[i];
                if (! std::isfinite (v))
                {
                    // Counted over all channels together, and kept out of peak and sum, which a
                    // single NaN or infinity would spoil for the rest of the run. The sample still
                    // goes to the output as it is.
                    ++stats.nonFinite;
                    continue;
                }
                stats.peak[(size_t) c] = std::max (stats.peak[(size_t) c], std::abs (v));
                stats.sumSquares[(size_t) c] += v * v;
            }
        }
        stats.samples += n;
        ++stats.blocks;
        pos += n;
    }
    return stats;
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate, std::string& error)
{
    if (! file.existsAsFile())
    {
        error = "no such file: " + file.getFullPathName().toStdString();
        return false;
    }
    juce::WavAudioFormat wav;
    // The stream is released because createReaderFor takes it over: the reader owns it, and the
    // true argument deletes it if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
    {
        error = "not a readable WAV file: " + file.getFullPathName().toStdString();
        return false;
    }
    // The length is checked before it is cast to int and before memory is allocated for it.
    if (reader->lengthInSamples > (1 << 28) || reader->numChannels < 1 || reader->numChannels > 2)
    {
        error = "WAV file must be mono or stereo and shorter than 2^28 samples: " + file.getFullPathName().toStdString();
        return false;
    }
    out.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&out, 0, (int) reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate, std::string& error)
{
    // createOutputStream appends to a file that exists, so an old file has to go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName().toStdString();
        return false;
    }
    juce::WavAudioFormat wav;
    // The writer gets a bare pointer while the unique_ptr still owns the stream, so the early
    // return below closes it. Only after success does ownership move; releasing sooner would leak
    // the stream on failure.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned) buffer.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot write WAV to " + file.getFullPathName().toStdString();
        return false;
    }
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}
} // namespace ambrelo::host
