// Audio-thread cost of transmitting a stereo chunk into a satellite slot.
#include "bus/SatelliteTransmitter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int block = 512;

// Sends the same two tones again and again at advancing positions. The channels are passed as
// const pointers, so the input needs no refresh between rounds.
void satelliteTransmit (benchmark::State& st)
{
    // A bus of its own: nothing else in the process writes to it.
    std::unique_ptr<ambrelo::Vayla, decltype (&std::free)> bus (
        static_cast<ambrelo::Vayla*> (std::calloc (1, sizeof (ambrelo::Vayla))), &std::free);
    // The bus starts zero-filled from calloc. It is declared before the transmitter and so
    // destroyed after it, which keeps the pointer handed over here valid for the transmitter's
    // whole life.
    ambrelo::SatelliteTransmitter transmitter (ambrelo::SatelliteTransmitter::SlotFollow::always, bus.get());
    transmitter.prepare (block);

    std::vector<float> left (block), right (block);
    for (int i = 0; i < block; ++i)
    {
        left[(size_t) i] = 0.5f * std::sin (0.01f * (float) i);
        right[(size_t) i] = 0.4f * std::cos (0.013f * (float) i);
    }
    const float* channels[] = { left.data(), right.data() };
    std::int64_t pos = 0;
    for (auto _ : st)
    {
        transmitter.processChunk (true, 2.0f, pos, channels, 2, block);
        // Chunks follow on without a gap: 0, 512, 1024 and so on.
        pos += block;
        // Makes the compiler treat the writes to the bus as observed, since nothing here reads
        // them back.
        benchmark::ClobberMemory();
    }
    st.SetItemsProcessed (st.iterations() * block);
    // Rate and invert together give time divided by frames: 1000 rounds in 5.12 ms are 512000
    // frames, so 10 ns each.
    st.counters["ns/stereo sample"] = benchmark::Counter ((double) st.iterations() * block,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (satelliteTransmit);
} // namespace
