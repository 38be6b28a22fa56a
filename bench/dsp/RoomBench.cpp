#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void roomFdn (benchmark::State& state)
{
    ambrelo::RoomFdn room;
    room.prepare (sampleRate);
    room.setSustain (0.5f);
    room.setPreDelay (576);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            audio.left[(size_t) i] = room.processSample (0, audio.left[(size_t) i]);
            audio.right[(size_t) i] = room.processSample (1, audio.right[(size_t) i]);
        }
        room.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (roomFdn);

void roomGate (benchmark::State& state)
{
    ambrelo::RoomGate gate;
    gate.prepare (sampleRate);
    gate.setGateMs (120.0f);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
        {
            const float g = gate.process (std::max (std::abs (audio.left[(size_t) i]), std::abs (audio.right[(size_t) i])));
            audio.left[(size_t) i] *= g;
            audio.right[(size_t) i] *= g;
        }
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (roomGate);
} // namespace
