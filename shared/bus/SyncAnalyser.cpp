/*
 * Estimates how many samples one signal trails another, and whether it is inverted, by a
 * phase-only cross-correlation. push fills a FIFO of sample pairs; the thread's loop takes
 * overlapping windows from it, drops those without a clear hit or a sharp peak, and lets the rest
 * vote. When enough votes agree with their median, the results are stored as atomics for other
 * threads. configure has to come first, with no push under way, since it replaces the buffers.
 */
#include "bus/SyncAnalyser.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace virveli
{
namespace
{
constexpr auto relaxed = std::memory_order_relaxed;

double decibels (double energy)
{
    if (energy <= 0.0)
        return -160.0;
    return std::max (-160.0, 20.0 * std::log10 (std::sqrt (energy)));
}

/** Falls halfway towards a quieter window at once, rises by at most 2 % per window. */
float trackFloor (float floor, float energy)
{
    if (floor <= 0.0f)
        return energy;
    // A floor of 1.0 becomes about 1.01 after a window of energy 100 but 0.6 after one of 0.2, so
    // a hit hardly lifts the floor it is measured against.
    return 0.5f * std::min (energy, 1.02f * floor + 1e-9f) + 0.5f * floor;
}

void copyOut (const std::vector<float>& from, int start1, int size1, int start2, int size2, float* to)
{
    std::copy_n (from.data() + start1, size1, to);
    std::copy_n (from.data() + start2, size2, to + size1);
}
} // namespace

SyncAnalyser::SyncAnalyser (const juce::String& name) : juce::Thread (name)
{
    debug = std::getenv ("AMBRELO_SYNC_DEBUG") != nullptr;
}

SyncAnalyser::~SyncAnalyser()
{
    // Stopped here because run uses members of this class, which are gone by the time the base
    // destructor runs.
    stopThread (2000);
}

void SyncAnalyser::prepare (double newSampleRate, int newMaxLag, SyncBand newBand)
{
    configure (newSampleRate, newMaxLag, newBand);
    startThread (juce::Thread::Priority::low);
}

void SyncAnalyser::configure (double newSampleRate, int newMaxLag, SyncBand newBand)
{
    stopThread (2000);

    sampleRate = newSampleRate;
    // The correlation holds lags up to half a window either way.
    maxLag = std::clamp (newMaxLag, 0, windowSize / 2 - 1);
    band = newBand;
    applyPolarity = newBand.applyPolarity;

    ownFifo.assign (fifoSize, 0.0f);
    refFifo.assign (fifoSize, 0.0f);
    fifo.setTotalSize (fifoSize);
    fifo.reset();
    ownWindow.assign (windowSize, 0.0f);
    refWindow.assign (windowSize, 0.0f);
    spectrumA.assign (2 * windowSize, 0.0f);
    spectrumB.assign (2 * windowSize, 0.0f);
    if (fft == nullptr)
        fft = std::make_unique<juce::dsp::FFT> (fftOrder);
    if (hann.size() != (size_t) windowSize)
    {
        hann.resize (windowSize);
        for (int k = 0; k < windowSize; ++k)
            hann[(size_t) k] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) k / (float) windowSize);
    }

    votes.clear();
    // One above the limit because a vote is added before the oldest is removed; this way adding it
    // does not reallocate.
    votes.reserve (maxVotes + 1);
    floorOwn = floorRef = 0.0f;
}

void SyncAnalyser::restoreLock (int restoredLag, float restoredPolarity) noexcept
{
    lag.store (std::clamp (restoredLag, -maxLag, maxLag), relaxed);
    polarity.store (restoredPolarity < 0.0f ? -1.0f : 1.0f, relaxed);
    state.store (locked, relaxed);
}

int SyncAnalyser::push (const float* own, const float* ref, int n) noexcept
{
    // Both arrays share one index, so a shortage of space drops the same samples from each and the
    // rest stay paired.
    const int count = std::min (n, fifo.getFreeSpace());
    if (count <= 0)
        return 0;
    int start1, size1, start2, size2;
    fifo.prepareToWrite (count, start1, size1, start2, size2);
    std::copy_n (own, size1, ownFifo.data() + start1);
    std::copy_n (ref, size1, refFifo.data() + start1);
    std::copy_n (own + size1, size2, ownFifo.data() + start2);
    std::copy_n (ref + size1, size2, refFifo.data() + start2);
    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

bool SyncAnalyser::analyseNextWindow() noexcept
{
    if (fft == nullptr || fifo.getNumReady() < windowSize)
        return false;
    int start1, size1, start2, size2;
    fifo.prepareToRead (windowSize, start1, size1, start2, size2);
    copyOut (ownFifo, start1, size1, start2, size2, ownWindow.data());
    copyOut (refFifo, start1, size1, start2, size2, refWindow.data());
    // Release only half: consecutive windows overlap by 50 %.
    fifo.finishedRead (hopSize);
    analyse();
    return true;
}

int SyncAnalyser::tolerance (double rate, float highHz) noexcept
{
    // At 48000 Hz a band top of 400 Hz gives 30 samples and 3000 Hz gives 4; the result is at
    // least 3.
    return std::max (3, juce::roundToInt (0.25 * rate / std::max (1.0f, highHz)));
}

void SyncAnalyser::analyse() noexcept
{
    if (fft == nullptr)
        return;

    constexpr int n = windowSize;
    std::fill (spectrumA.begin(), spectrumA.end(), 0.0f);
    std::fill (spectrumB.begin(), spectrumB.end(), 0.0f);
    for (int k = 0; k < n; ++k)
    {
        spectrumA[(size_t) k] = hann[(size_t) k] * ownWindow[(size_t) k];
        spectrumB[(size_t) k] = hann[(size_t) k] * refWindow[(size_t) k];
    }
    fft->performRealOnlyForwardTransform (spectrumA.data(), true);
    fft->performRealOnlyForwardTransform (spectrumB.data(), true);

    const float sr = (float) sampleRate;
    // At 48000 Hz a band of 50 to 400 Hz becomes bins 8 to 68. The limits keep out bin 0 and the
    // Nyquist bin.
    const int loBin = std::max (1, (int) (band.lowHz / sr * (float) n));
    const int hiBin = std::min (n / 2 - 1, (int) (band.highHz / sr * (float) n));

    double eOwn = 0.0, eRef = 0.0;
    for (int k = 0; k <= n / 2; ++k)
    {
        float* x = spectrumA.data() + 2 * k;
        if (k < loBin || k > hiBin)
        {
            x[0] = x[1] = 0.0f;
            continue;
        }
        const float a = x[0], b = x[1];
        const float c = spectrumB[(size_t) (2 * k)], d = spectrumB[(size_t) (2 * k + 1)];
        eOwn += (double) a * a + (double) b * b;
        eRef += (double) c * c + (double) d * d;
        // Cross spectrum own * conj (ref), whitened to unit magnitude: only the phase is left.
        const float re = a * c + b * d;
        const float im = b * c - a * d;
        const float scale = 1.0f / (std::sqrt (re * re + im * im) + 1e-12f);
        x[0] = re * scale;
        x[1] = im * scale;
    }

    // Samples far beyond any audio (finite, so nobody sanitised them) overflow the energies: such
    // a window says nothing, and taken in it would leave a floor infinite or NaN for good.
    constexpr double maxEnergy = std::numeric_limits<float>::max();
    // Written as a negation so that NaN, for which both comparisons are false, is rejected too.
    if (! (eOwn < maxEnergy && eRef < maxEnergy))
        return;

    // Updated before the gates below, so rejected windows shape the floors as well. The first
    // window sets each floor to its own energy and therefore cannot pass.
    floorOwn = trackFloor (floorOwn, (float) eOwn);
    floorRef = trackFloor (floorRef, (float) eRef);

    // This also ends a lock: state falls to idle, while lag, polarity and the votes stay.
    if (eRef < 1e-7)
    {
        state.store (idle, relaxed); // no reference signal
        return;
    }
    if (state.load (relaxed) == idle)
        state.store (measuring, relaxed);

    // A hit at least 13 dB above the own floor and 6 dB above the reference floor.
    const bool valid = eOwn >= 20.0 * (double) floorOwn && eRef >= 4.0 * (double) floorRef;
    if (debug)
        debugWindow (eOwn, eRef, valid);
    if (! valid)
        return;

    fft->performRealOnlyInverseTransform (spectrumA.data());

    // Lags in increasing order; on equal magnitudes the more negative lag wins.
    int peakLag = 0;
    float peakValue = 0.0f, peakMagnitude = -1.0f;
    double sum = 0.0;
    for (int k = -maxLag; k <= maxLag; ++k)
    {
        // Negative lags sit at the far end of the array: lag -3 is at 8192 - 3 = 8189. Magnitudes
        // are compared so that an inverted signal, whose peak is negative, is found too.
        const float v = spectrumA[(size_t) (k >= 0 ? k : k + n)];
        const float m = std::abs (v);
        if (m > peakMagnitude)
        {
            peakMagnitude = m;
            peakLag = k;
            peakValue = v;
        }
        sum += m;
    }
    // Peak over the mean magnitude of the searched lags. With maxLag 480 there are 961 of them: a
    // sum of 9.61 means 0.01 on average, and a peak of 0.05 gives 5. A flat result gives 1.
    const double confidence = sum > 0.0 ? (double) std::abs (peakValue) / (sum / (2.0 * maxLag + 1.0)) : 0.0;

    if (debug)
        std::fprintf (stderr, "   huippu lag %d merkki %s luottamus %.2f aania %d\n", peakLag,
                      peakValue < 0.0f ? "-" : "+", confidence, (int) votes.size());

    if (! (confidence >= 2.5))
        return;

    votes.push_back ({ peakLag, peakValue < 0.0f ? -1.0f : 1.0f });
    if ((int) votes.size() > maxVotes)
        votes.erase (votes.begin());
    if ((int) votes.size() < votesToLock)
        return;

    const int t = tolerance (sampleRate, band.highHz);
    // Sorting works on a copy, since votes must keep their order of arrival for the oldest to be
    // dropped first.
    std::array<int, maxVotes> lags {};
    const int count = (int) votes.size();
    for (int i = 0; i < count; ++i)
        lags[(size_t) i] = votes[(size_t) i].lag;
    std::sort (lags.begin(), lags.begin() + count);
    const int median = lags[(size_t) (count / 2)]; // the upper median for an even count

    int agreeing = 0;
    float signs = 0.0f;
    for (const auto& v : votes)
    {
        if (std::abs (median - v.lag) <= t)
        {
            ++agreeing;
            signs += v.sign;
        }
    }
    // With 8 votes all must agree; with 12, four may lie outside. Otherwise the previous lag and
    // polarity stand.
    if (agreeing < votesToLock)
        return;

    lag.store (median, relaxed);
    // Only a unanimous sign counts: eight negatives give 8 against 7.5, but one dissenter among
    // eight gives 6 and the former polarity stays.
    if (std::abs (signs) >= (float) agreeing - 0.5f)
        polarity.store (signs < 0.0f ? -1.0f : 1.0f, relaxed);
    state.store (locked, relaxed);
}

void SyncAnalyser::debugWindow (double eOwn, double eRef, bool valid)
{
    ++windowCount;
    std::fprintf (stderr, "sync ikkuna %d eOma %.1f lattia %.1f eRef %.1f lattia %.1f%s\n", windowCount,
                  decibels (eOwn), decibels (floorOwn), decibels (eRef), decibels (floorRef),
                  valid ? " KELPAA" : " ohi");
}

void SyncAnalyser::run()
{
    // Works through a backlog without pause and sleeps only when no full window is ready. A hop of
    // 4096 pairs lasts about 85 ms at 48000 Hz, so waking every 40 ms keeps up; stopThread ends
    // the wait early.
    while (! threadShouldExit())
        if (! analyseNextWindow())
            wait (40);
}
} // namespace virveli
