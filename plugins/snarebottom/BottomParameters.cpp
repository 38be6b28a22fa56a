/*
 * Supplies the constructor with the parameter layout generated from the table.
 */
#include "BottomProcessor.h"

ambrelo::ParameterLayout BottomProcessor::createParameterLayout()
{
    return BottomParams::layout();
}
