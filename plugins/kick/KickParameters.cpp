/*
 * Supplies the processor's parameter layout, built from the KickParams table.
 */
#include "KickProcessor.h"

ambrelo::ParameterLayout KickProcessor::createParameterLayout()
{
    return KickParams::layout();
}
