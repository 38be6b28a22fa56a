// The bus as a session uses it, every thread at once: audio threads write and read streams and
// slots, the analysers measure, a timer writes track names and the editors' timers read the
// lamps' fields. Under ThreadSanitizer (scripts/test.sh --thread) any unsynchronised access fails.
#include "bus/SyncLink.h"
#include "bus/Vayla.h"
#include "ui/SatelliteBusReader.h"

#include "bus/HitTrain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using namespace virveli;

TEST (BusThreads, AudioTimersAndReadersAtOnce)
{
    constexpr int block = 256;
    constexpr int slot = 6;
    SyncLink snare, kick;
    snare.prepare (48000.0, block, 1024, syncConfig::snare);
    kick.prepare (48000.0, block, 1024, syncConfig::kick);
    ASSERT_TRUE (kick.analyser.isThreadRunning());

    const auto ref = ambrelo::test::hitTrain (48000 * 2, 61);
    const auto own = ambrelo::test::shifted (ref, 21, -1.0f, 62);
    auto* bus = ambrelo::satelliteVayla();
    ASSERT_NE (bus, nullptr);

    std::atomic<bool> done { false };
    std::atomic<int> badSamples { 0 };
    std::thread audio ([&]
    {
        std::int64_t pos = 4'000'000'000;
        std::vector<float> satellite ((size_t) block);
        ambrelo::ReadCursor cursor;
        for (size_t at = 0; at + block <= ref.size(); at += block, pos += block)
        {
            const float* refChannels[] = { ref.data() + at };
            const float* ownChannels[] = { own.data() + at };
            snare.processBlock (true, pos, block, refChannels, 1);
            kick.processBlock (true, pos, block, ownChannels, 1);
            bus->satellites[slot].write (pos, ref.data() + at, block, 0.5f);
            ambrelo::readSatellite (*bus, slot, pos, satellite.data(), block, cursor, 48000.0);
            for (const float x : satellite)
                badSamples += std::isfinite (x) ? 0 : 1;
        }
        done = true;
    });
    std::thread nameTimer ([&]
    {
        for (int i = 0; ! done; ++i)
        {
            bus->satellites[slot].setTrackName (i % 2 == 0 ? "Overheads" : "Room mics");
            std::this_thread::yield();
        }
    });

    // The editor's timers: the satellite lamp and the sync lamp.
    auto lamp = ambrelo::satelliteBusReader();
    int strangeNames = 0;
    while (! done)
    {
        const auto reading = lamp (slot);
        strangeNames += reading.trackName.isEmpty() || reading.trackName == "Overheads" || reading.trackName == "Room mics" ? 0 : 1;
        (void) kick.isReference.load();
        (void) kick.refOk.load();
        (void) kick.syncActive.load();
        (void) kick.analyser.state.load();
        (void) kick.analyser.lag.load();
        (void) kick.analyser.polarity.load();
        std::this_thread::yield();
    }
    audio.join();
    nameTimer.join();
    EXPECT_EQ (badSamples.load(), 0);
    EXPECT_EQ (strangeNames, 0) << "a name is one writer's or the other's, never a mixture";
}
