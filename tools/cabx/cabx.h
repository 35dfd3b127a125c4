// cabx: lists, extracts and tests cabinets with the project's engine.
#ifndef TOOLS_CABX_H
#define TOOLS_CABX_H

#include "cab.h"

#include <string>
#include <vector>

// The engine's CabIo over the host's files (cabx_io.cpp).
extern const CabIo kHostIo;

// A cabinet's file name as components below the destination, or false
// when the name is absolute, has a drive or device prefix, or a ".."
// component, or a component that is not a plain name for Windows (a
// reserved device name, a trailing dot or space: IsPlainEntryName)
// (cabx_names.cpp). Both '/' and '\' separate components.
bool SafeComponents(const std::string &name, std::vector<std::string> &components);

// A name of a next cabinet must stay in the folder of the first.
bool PlainCabinetName(const std::string &name);

// The methods of a cabinet's folders, read from its folder table, for the
// listing (cabx_folders.cpp); empty when the table cannot be read.
std::vector<uint16_t> FolderMethods(const std::string &path);
std::string MethodName(uint16_t typeCompress);

#endif
