#pragma once

#include "ui/SatelliteLamp.h"

namespace ambrelo
{
/** The satellite lamp's reader over the process's bus: plain fields without a lock, the track
    name under the slot's bounded spin lock. When the lock cannot be had (a writer is copying a
    name that very moment) the slot's previous name is kept for one more tick. */
SatelliteLamp::Reader satelliteBusReader();
} // namespace ambrelo
