// What scrivlet-assemble does, each returning the exit status: 0 done, 1
// refused (with every reason on standard error, nothing written).
#ifndef TOOLS_ASSEMBLE_ASSEMBLE_H
#define TOOLS_ASSEMBLE_ASSEMBLE_H

#include <string>

struct AssembleRequest {
    std::string image, licence, out;
    std::string payload;  // a product folder to pack ...
    std::string cabinet;  // ... or a cabinet made before
    std::string compress = "mszip";
    std::string date = "2000-01-01", time = "12:00:00";
    bool quiet = false;
};

// Builds the setup file: image, licence and cabinet, read back with the
// engine, renamed into place.
int AssembleSetup(const AssembleRequest &request);

// Checks a finished setup file, signed or not, without changing it.
int CheckSetupFile(const std::string &path, bool quiet);

// Writes the licence made from the plain text at textPath to out.
int MakeLicenceFile(const std::string &textPath, const std::string &out, bool quiet);

#endif
