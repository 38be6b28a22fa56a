#include "dsp/TubeStage.h"

#include "BenchSupport.h"

namespace
{
using namespace ambrelo::bench;

void tubeStage (benchmark::State& state)
{
    ambrelo::TubeStage stage;
    stage.prepare (sampleRate);
    stage.setDrivePercent ((float) state.range (0));
    StereoBlock audio;
    for (auto _ : state)
    {
        audio.refresh();
        for (int i = 0; i < blockSize; ++i)
            stage.process (audio.channels, 2, i);
        stage.snapToZero(); // once per chunk, as the owners do
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
// Drive in percent: the Overhead's default, and full drive.
BENCHMARK (tubeStage)->Arg (15)->Arg (100);
} // namespace
