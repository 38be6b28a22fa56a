/*
 * Times the feedback room and the room gate on a stereo block, both in place. The room runs once
 * sample by sample and once in pieces, with the same sustain and pre-delay, so the two forms
 * compare directly. Room and gate live outside the timed loop, so their state carries over from
 * block to block.
 */
#include "dsp/RoomFdn.h"
#include "dsp/RoomGate.h"

#include "BenchSupport.h"

#include <algorithm>

namespace
{
using namespace ambrelo::bench;

void roomFdn (benchmark::State& state)
{
    ambrelo::RoomFdn room;
    room.prepare (sampleRate);
    room.setSustain (0.5f);
    // 576 samples are 12 ms at 48 kHz.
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
        // Called once per block after the last sample, so its cost is spread over the whole block.
        room.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (roomFdn);

// The same room through its run form, a piece of 128 samples at a time as the Tom runs it.
void roomFdnRun (benchmark::State& state)
{
    ambrelo::RoomFdn room;
    room.prepare (sampleRate);
    room.setSustain (0.5f);
    room.setPreDelay (576);
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int start = 0; start < blockSize; start += 128)
        {
            float* x[2] = { audio.left.data() + start, audio.right.data() + start };
            // The min shortens the last piece when the block is no multiple of 128: 300 samples
            // would run as 128, 128 and 44.
            room.processRun (x, x, 2, std::min (128, blockSize - start));
        }
        room.snapToZero();
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
BENCHMARK (roomFdnRun);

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
            // One gain from the louder channel serves both, which keeps the stereo balance: 0.2
            // and -0.5 key the gate with 0.5.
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
