#pragma once

#include <utility>
#include <vector>

namespace ambrelo::test
{
/** A stereo block's output and its gain-reduction meter after every sample. */
struct StereoRun
{
    std::vector<float> left, right, meterDb;
};

/** Runs a block with processSample (float** channels, int numChannels, int i) and an atomic
    grMeterDb over a stereo signal, in place on copies. */
template <typename Block>
StereoRun runStereo (Block& block, std::vector<float> left, std::vector<float> right)
{
    StereoRun r;
    r.meterDb.resize (left.size());
    float* ch[2] = { left.data(), right.data() };
    for (int i = 0; i < (int) left.size(); ++i)
    {
        block.processSample (ch, 2, i);
        r.meterDb[(size_t) i] = block.grMeterDb.load();
    }
    r.left = std::move (left);
    r.right = std::move (right);
    return r;
}
} // namespace ambrelo::test
