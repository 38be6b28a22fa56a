#pragma once

namespace ambrelo::host
{
/** ambrelo-host kit: the arguments after the command word start at argv[first]. */
int kitCommand (int argc, char** argv, int first);
/** ambrelo-host multitrack: writes the generated multitrack and its truth to a folder. */
int multitrackCommand (int argc, char** argv, int first);
} // namespace ambrelo::host
