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

/** How an owner sets its analyser up: the band (and whether polarity is applied) and the largest
    lag searched, in samples. The FIFO (fifoSize pairs) and the windows (windowSize) are the same for
    every owner. */
struct AnalyserConfig
{
    SyncBand band;
    int maxLag;
};

namespace analyserConfig
{
/** The Drum Bus's kick tracker: a wide band, no polarity, lags up to 1536 samples at any rate. */
inline constexpr AnalyserConfig bdThru { { 40.0f, 3000.0f, false }, 1536 };
} // namespace analyserConfig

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

    /** The debug lines are on when "AMBRELO_SYNC_DEBUG" is set (to anything). */
    explicit SyncAnalyser (const juce::String& name = "Ambrelo Sync");
    ~SyncAnalyser() override;

    /** Message thread (or whichever prepares the owner): stops the thread, sizes and clears the
        FIFO, windows, votes and floors for this rate, lag range and band, and starts the thread at
        low priority. The results (lag, polarity, state) stay as they were. */
    void prepare (double newSampleRate, int newMaxLag, SyncBand newBand);
    void prepare (double newSampleRate, const AnalyserConfig& config)
    {
        prepare (newSampleRate, config.maxLag, config.band);
    }
    /** prepare without starting the thread: for driving the analysis by hand. */
    void configure (double newSampleRate, int newMaxLag, SyncBand newBand);

    /** Sets a lock at once, before any measurement: lag in samples at the present rate, clamped to
        the lag range; polarity -1 when negative, else +1. */
    void restoreLock (int restoredLag, float restoredPolarity) noexcept;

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

    // Results, read by the audio thread and the editor; relaxed loads and stores, each value whole.
    std::atomic<int> lag { 0 };
    std::atomic<float> polarity { 1.0f };
    std::atomic<int> state { idle };
    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<float>::is_always_lock_free);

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
