/*
 * Gives the base constructor its parameter layout; static, since it runs before any member exists.
 */
#include "AmbreloSnareProcessor.h"

ambrelo::ParameterLayout AmbreloSnareProcessor::createParameterLayout()
{
    return SnareParams::layout();
}
