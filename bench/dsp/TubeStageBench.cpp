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
    if (state.range (1) != 0)
    {
        std::fill (audio.sourceLeft.begin(), audio.sourceLeft.end(), 0.0f);
        std::fill (audio.sourceRight.begin(), audio.sourceRight.end(), 0.0f);
    }
    for (auto _ : state)
    {
        audio.refresh();
        if (state.range (2) != 0)
            stage.processRun (audio.channels, 2, blockSize);
        else
            for (int i = 0; i < blockSize; ++i)
                stage.process (audio.channels, 2, i);
        stage.snapToZero(); // once per chunk, as the owners do
        benchmark::DoNotOptimize (audio.left.data());
        benchmark::ClobberMemory();
    }
    reportPerStereoSample (state);
}
// Drive in percent: the Overhead's default, and full drive; then full drive on digital silence;
// each frame by frame and as one run per chunk (the Snare Bottom's way).
BENCHMARK (tubeStage)
    ->ArgNames ({ "drive", "silence", "run" })
    ->Args ({ 15, 0, 0 })
    ->Args ({ 100, 0, 0 })
    ->Args ({ 100, 1, 0 })
    ->Args ({ 15, 0, 1 })
    ->Args ({ 100, 0, 1 })
    ->Args ({ 100, 1, 1 });
} // namespace
