/*
 * Passes on the table's layout; static, so the constructor can call it for its base.
 */
#include "HihatProcessor.h"

ambrelo::ParameterLayout HihatProcessor::createParameterLayout()
{
    return HihatParams::layout();
}
