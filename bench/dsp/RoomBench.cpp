#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"

#include "DrumBenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void roomFdn (benchmark::State& state)
{
    ambrelo::RoomFdn room;
    room.prepare (rate);
    room.setSustain (0.5f);
    room.setPreDelay (576);
    DrumBlock audio;
    for (auto _ : state)
    {
        audio.next();
        for (int i = 0; i < blockSize; ++i)
        {
            audio.l[(size_t) i] = room.processSample (0, audio.l[(size_t) i]);
            audio.r[(size_t) i] = room.processSample (1, audio.r[(size_t) i]);
        }
        room.snapToZero();
        benchmark::DoNotOptimize (audio.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}
BENCHMARK (roomFdn);

void roomGate (benchmark::State& state)
{
    ambrelo::RoomGate gate;
    gate.prepare (rate);
    gate.setGateMs (120.0f);
    DrumBlock audio;
    for (auto _ : state)
    {
        audio.next();
        for (int i = 0; i < blockSize; ++i)
        {
            const float g = gate.process (std::max (std::abs (audio.l[(size_t) i]), std::abs (audio.r[(size_t) i])));
            audio.l[(size_t) i] *= g;
            audio.r[(size_t) i] *= g;
        }
        benchmark::DoNotOptimize (audio.l.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state);
}
BENCHMARK (roomGate);
} // namespace
