#pragma once

#include <algorithm>

namespace ambrelo
{
/** Frames [0, length) through three steps, block by block: upFrame (i) per frame, then
    shapeBlock (from, to) over a block, then downFrame (i) per frame. The up step of the next block
    goes in the same loop as the down step of this one, which it does not depend on, so that the
    two steps' recursions overlap instead of one waiting for the other. Each step still sees its
    frames in order. */
template <typename Up, typename Shape, typename Down>
[[gnu::always_inline]] inline void runOverlappedBlocks (int length, int block, Up&& upFrame, Shape&& shapeBlock,
                                                       Down&& downFrame)
{
    for (int i = 0; i < std::min (block, length); ++i)
        upFrame (i);
    for (int from = 0; from < length; from += block)
    {
        const int to = std::min (length, from + block), nextTo = std::min (length, to + block);
        shapeBlock (from, to);
        int j = 0;
        for (; to + j < nextTo; ++j)
        {
            upFrame (to + j);
            downFrame (from + j);
        }
        for (; from + j < to; ++j)
            downFrame (from + j);
    }
}
} // namespace ambrelo
