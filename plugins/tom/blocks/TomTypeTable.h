#pragma once

#include <array>

namespace ambrelo
{
/** One kind of tom: where its tuned filters sit relative to the tuning, and how much of its room
    the convolution chamber is. */
struct TomType
{
    const char* name;
    float hpFactor;     // the low cut at tune x this
    float bodyFactor;   // the Nevada cut's centre at tune x this; the transient split at 0.75 of it
    float nevadaQ;      // scales both Q values of the Nevada cut
    float stickHz;      // centre of the stick peak
    float chamberShare; // the convolution's share of the room
};

/** The three rows the "Tom" choice selects, in choice order. Bigger drums: wider, lower Nevada
    cut, lower stick and more chamber. */
struct TomTypeTable
{
    static constexpr std::array<TomType, 3> rows { {
        { "Rack 1", 0.55f, 2.2f, 0.55f, 4200.0f, 0.30f },
        { "Rack 2", 0.55f, 2.9f, 0.48f, 3800.0f, 0.36f },
        { "Floor", 0.5f, 3.5f, 0.42f, 3200.0f, 0.42f },
    } };

    /** The choice's names, the rows' names in row order. */
    static constexpr const char* names[] = { "Rack 1", "Rack 2", "Floor" };

    /** The row of a raw choice value: truncated, kept within 0 .. 2 (a value that is no number
        reads as the first row). */
    static constexpr int indexFor (float value) noexcept
    {
        if (! (value >= 1.0f))
            return 0;
        if (value >= 2.0f)
            return 2;
        return (int) value;
    }

    static constexpr const TomType& rowFor (float value) noexcept { return rows[(std::size_t) indexFor (value)]; }
};

static_assert (TomTypeTable::indexFor (1.9f) == 1 && TomTypeTable::indexFor (-3.0f) == 0
               && TomTypeTable::indexFor (7.0f) == 2);
} // namespace ambrelo
