#pragma once

#include <juce_core/juce_core.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

namespace virveli
{
/** The band a link analyses, and whether its plug-in may flip polarity on a lock. */
struct SyncBand
{
    float lowHz = 50.0f;
    float highHz = 400.0f;
    bool applyPolarity = true;
};

/** Background thread that measures how many samples one signal lags a reference, and whether it
    is inverted: GCC-PHAT over a band on half-overlapping Hann windows, accepting only windows with
    a clear hit, locking on the median of agreeing votes. The audio side only pushes pairs into a
    lock-free FIFO and reads lag, polarity and state. */
class SyncAnalyser : public juce::Thread
{
public:
    static constexpr int fftOrder = 13;
    static constexpr int windowSize = 1 << fftOrder;
    static constexpr int hopSize = windowSize / 2;
    static constexpr int fifoSize = 32768;
    static constexpr int maxVotes = 12;
    static constexpr int votesToLock = 8;

    enum State
    {
        idle = 0,
        measuring = 1,
        locked = 2,
        reference = 3
    };

    struct Vote
    {
        int lag;
        float sign;
    };

    explicit SyncAnalyser (const juce::String& name = "Ambrelo Sync");
    ~SyncAnalyser() override;

    /** Stops the thread and sizes and clears everything it uses (the result fields stay). The
        owner starts the thread afterwards. */
    void prepare (double newSampleRate, int newMaxLag, SyncBand newBand);
    void start();

    /** Audio thread: copies as many pairs as fit; the rest are dropped. Returns how many fitted. */
    int push (const float* own, const float* ref, int n) noexcept;

    /** Analyses the oldest full window in the FIFO, if there is one, and frees half of it. */
    bool analyseNextWindow() noexcept;
    /** One window of ownWindow and refWindow. */
    void analyse() noexcept;

    /** How far a vote may lie from the median and still agree: a quarter period of the band's top. */
    static int tolerance (double sampleRate, float highHz) noexcept;

    void run() override;

    // Configuration, set while the thread is stopped.
    SyncBand band;
    bool applyPolarity = true;
    double sampleRate = 48000.0;
    int maxLag = 480;
    bool debug = false;

    // Analysis state, touched by the analysing thread only.
    float floorOwn = 0.0f;
    float floorRef = 0.0f;
    int windowCount = 0;
    std::vector<Vote> votes;

    // Results, read by the audio thread and the editor.
    std::atomic<int> lag { 0 };
    std::atomic<float> polarity { 1.0f };
    std::atomic<int> state { idle };

    juce::AbstractFifo fifo { 16 };
    std::vector<float> ownFifo = std::vector<float> (16, 0.0f);
    std::vector<float> refFifo = std::vector<float> (16, 0.0f);
    std::vector<float> ownWindow, refWindow, spectrumA, spectrumB;

private:
    void debugWindow (double eOwn, double eRef, bool valid);

    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<float> hann;
};
} // namespace virveli
