// The rule for the names of the files the setup installs: what a cabinet
// entry of the delivered setup may be called.
#ifndef TOOLS_ASSEMBLE_NAMES_H
#define TOOLS_ASSEMBLE_NAMES_H

#include <string>

// Why the setup could not install a file of this name, as one phrase that
// follows the quoted name ("is a reserved device name of Windows ..."), or
// empty when the name is fine: a plain file name the extraction accepts
// (no folder part, no drive, device or stream prefix, no trailing dot or
// space, no reserved device name) made of printable 7-bit ASCII that
// Windows allows in file names, not ending in either suffix of the setup's
// own names (paths.h), and short enough that it and its staged name fit the
// setup's paths under the longer default destination.
std::string EntryNameFault(const std::string &name);

#endif
