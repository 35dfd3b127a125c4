// scrivlet-assemble: builds the delivered setup file.
//
// The command line: one table of options (kOptions), from which both the
// parser and --help are made, and the rules for which options go together.
// The work is in assemble.cpp.
#include <stdio.h>

#include <string>

#include "assemble.h"
#include "cli_options.h"

#ifndef SCRIVLET_TOOLS_VERSION
// Turns the command line into a single call of AssembleSetup, CheckSetupFile or MakeLicenceFile
// and returns its status. Collect first sorts the parsed arguments into a Given. Then main settles
// which job is meant and refuses options that belong to another, and Build fills an
// AssembleRequest for the building job. Usage errors are returned before any of the three
// functions is called, so they cost no file work.
#define SCRIVLET_TOOLS_VERSION "1.0"
#endif

namespace {

// The ids index the arrays in Given, so they must run from 0 without gaps and OPT_COUNT must stay
// last.
enum {
    OPT_IMAGE, OPT_LICENCE, OPT_PAYLOAD, OPT_COMPRESS, OPT_DATE, OPT_TIME, OPT_OUTPUT,
    OPT_MAKE_LICENCE, OPT_CHECK, OPT_QUIET, OPT_COUNT
};

// Each row has the id, the short letter (0 for none), the long name, the name of its value
// (nullptr for a plain switch) and the help text. The sizes in the help are typed out, so a change
// of layout has to be made here too.
const CliOption kOptions[] = {
    {OPT_IMAGE, 0, "image", "IMAGE", "the padded setup image (setup-image.exe, 82432 bytes)"},
    {OPT_LICENCE, 0, "licence", "LICENCE", "the licence text: 3754 bytes of 7-bit ASCII with CR LF\n"
                                           "line ends (--make-licence makes one)"},
    {OPT_PAYLOAD, 0, "payload", "DIR", "the product folder: each of its files goes into the\n"
                                       "cabinet under its lower-case name"},
    {OPT_COMPRESS, 0, "compress", "METHOD", "none, mszip (the default, zlib level 9), lzx[:15..21]\n"
                                            "or quantum[:10..21] (window bits, 21 unless given)"},
    {OPT_DATE, 0, "date", "YYYY-MM-DD", "with --time, the time stamp of every file (local time,\n"
                                        "as the setup takes it); 2000-01-01 12:00:00 unless given"},
    {OPT_TIME, 0, "time", "HH:MM:SS", "with --date; even seconds only, as cabinets keep them"},
    {OPT_OUTPUT, 'o', "output", "OUT", "the file to write: made beside it under a temporary\n"
                                       "name, renamed into place once read back whole"},
    {OPT_MAKE_LICENCE, 0, "make-licence", "TEXT", "write to OUT a licence made from the plain text TEXT:\n"
                                                  "line ends made CR LF, padded with empty lines"},
    {OPT_CHECK, 0, "check", "SETUP", "check a finished setup file, signed or not: its layout,\n"
                                     "its licence, its cabinet read back; writes nothing"},
    {OPT_QUIET, 'q', "quiet", nullptr, "print errors only (no summary lines, no progress line)"},
};

// The number of options is computed from the array, so a new row in kOptions needs no change here.
const CliTool kTool = {
    "scrivlet-assemble",
    SCRIVLET_TOOLS_VERSION,
    "Usage: scrivlet-assemble --image IMAGE --licence LICENCE --payload DIR\n"
    "                         [--compress METHOD] [--date YYYY-MM-DD --time HH:MM:SS] -o OUT\n"
    "       scrivlet-assemble IMAGE LICENCE CABINET -o OUT\n"
    "       scrivlet-assemble --make-licence TEXT -o LICENCE\n"
    "       scrivlet-assemble --check SETUP\n",
    "Builds the delivered setup file: the padded image, the licence and one cabinet\n"
    "of every file of the product folder (or a cabinet made before), read back with\n"
    "the setup's own engine before it takes the name OUT. Anything the setup could\n"
    "not install is refused, every problem named, and nothing is written.\n",
    kOptions, sizeof kOptions / sizeof kOptions[0],
    "\n"
    "The product folder holds regular files only: sub-folders, symbolic links and\n"
    "other special files are refused, as is an OUT inside it or naming an input.\n"
    "\n"
    "Signing is the last step: sign the finished OUT (scripts/sign.sh), never the\n"
    "image, and --check the signed file. Appending the payload to a signed image\n"
    "breaks both the signature and the layout.\n"
    "\n"
    "Exit status: 0 success, 1 refused (nothing written), 2 a usage error.\n",
};

// What the command line gave: each option once (-q may repeat), the operands.
struct Given {
    std::string value[OPT_COUNT];
    // Kept apart from value so that an option given with an empty value still counts as given.
    bool set[OPT_COUNT] = {};
    std::vector<std::string> operands;
};

std::string Name(int id) { return CliOptionName(kTool, id); }

// -1 to go on, else the exit status.
int Collect(int argc, char **argv, Given &g)
{
    std::vector<CliArg> args;
    int status = CliParse(kTool, argc, argv, args);
    // A status of 0 or more ends the run with that exit status, before any argument is looked at.
    if (status >= 0) return status;
    for (const CliArg &a : args) {
        // Operands must be taken out first, since the lines below use the id as an array index.
        if (a.id == CLI_OPERAND) {
            g.operands.push_back(a.value);
            continue;
        }
        // A repeated option is refused, so neither value silently wins; repeating -q changes
        // nothing.
        if (g.set[a.id] && a.id != OPT_QUIET) return CliUsageError(kTool, Name(a.id) + " is given twice");
        g.set[a.id] = true;
        g.value[a.id] = a.value;
    }
    return -1;
}

// The build: the three operands (a cabinet made before) or the options.
int Build(const Given &g)
{
    // Starts with the defaults of AssembleRequest, which stand wherever nothing is assigned below.
    AssembleRequest r;
    r.out = g.value[OPT_OUTPUT];
    r.quiet = g.set[OPT_QUIET];
    if (!g.operands.empty()) {
        if (g.operands.size() != 3)
            return CliUsageError(kTool, "IMAGE LICENCE CABINET are three operands, not " +
                                            std::to_string(g.operands.size()) + " ('" + g.operands[0] + "' ...)");
        // These options describe how a cabinet is made or name an input that the operands already
        // give. -o and -q are not in the list because they suit both forms.
        for (int id : {OPT_IMAGE, OPT_LICENCE, OPT_PAYLOAD, OPT_COMPRESS, OPT_DATE, OPT_TIME})
            if (g.set[id])
                return CliUsageError(kTool, Name(id) + " does not go with IMAGE LICENCE CABINET, a cabinet made "
                                                       "before, which is joined as it is");
        // Exactly one of cabinet and payload is filled on each path; the other stays empty.
        r.image = g.operands[0], r.licence = g.operands[1], r.cabinet = g.operands[2];
        return AssembleSetup(r);
    }
    if (!g.set[OPT_PAYLOAD])
        return CliUsageError(kTool, "missing --payload DIR (or the operands IMAGE LICENCE CABINET)");
    if (!g.set[OPT_IMAGE]) return CliUsageError(kTool, "missing --image IMAGE: the padded setup image");
    if (!g.set[OPT_LICENCE]) return CliUsageError(kTool, "missing --licence LICENCE: the licence text");
    // True when just one of the two is given. With --date alone the message reads that --date
    // needs --time as well, and the other way round for --time.
    if (g.set[OPT_DATE] != g.set[OPT_TIME])
        return CliUsageError(kTool, Name(g.set[OPT_DATE] ? OPT_DATE : OPT_TIME) + " needs " +
                                        Name(g.set[OPT_DATE] ? OPT_TIME : OPT_DATE) + " as well");
    r.image = g.value[OPT_IMAGE], r.licence = g.value[OPT_LICENCE], r.payload = g.value[OPT_PAYLOAD];
    // Copied only when given; an unconditional copy would replace the default mszip with an empty
    // string.
    if (g.set[OPT_COMPRESS]) r.compress = g.value[OPT_COMPRESS];
    if (g.set[OPT_DATE]) r.date = g.value[OPT_DATE], r.time = g.value[OPT_TIME];
    return AssembleSetup(r);
}

} // namespace

// One of four things; the other things' options are faults.
int main(int argc, char **argv)
{
    Given g;
    int status = Collect(argc, argv, g);
    if (status >= 0) return status;
    const bool *set = g.set;
    // Each true counts as 1, so --check along with operands makes 2 and is refused. --payload and
    // operands together count once here and are refused in Build, whose message is more exact.
    if (set[OPT_MAKE_LICENCE] + set[OPT_CHECK] + (set[OPT_PAYLOAD] || !g.operands.empty()) > 1)
        return CliUsageError(kTool, "give one of --payload DIR (or IMAGE LICENCE CABINET), --make-licence TEXT "
                                    "and --check SETUP");
    // At most one of the two modes is set by now, so the message names the right one. --payload is
    // missing from the list because the sum above has already refused it.
    for (int id : {OPT_IMAGE, OPT_LICENCE, OPT_COMPRESS, OPT_DATE, OPT_TIME})
        if (set[id] && (set[OPT_MAKE_LICENCE] || set[OPT_CHECK]))
            return CliUsageError(kTool, Name(id) + " does not go with " +
                                            Name(set[OPT_CHECK] ? OPT_CHECK : OPT_MAKE_LICENCE));
    // Handled before the test for a missing -o, as this is the one job that needs no output.
    if (set[OPT_CHECK]) {
        if (set[OPT_OUTPUT]) return CliUsageError(kTool, "--check writes nothing: -o does not go with it");
        return CheckSetupFile(g.value[OPT_CHECK], set[OPT_QUIET]);
    }
    // Both remaining jobs write a file, so this is asked before Build looks for its inputs:
    // --image alone is told about -o first.
    if (!set[OPT_OUTPUT])
        return CliUsageError(kTool, "missing -o OUT: the " +
                                        std::string(set[OPT_MAKE_LICENCE] ? "licence" : "setup file") + " to write");
    if (set[OPT_MAKE_LICENCE]) return MakeLicenceFile(g.value[OPT_MAKE_LICENCE], g.value[OPT_OUTPUT], set[OPT_QUIET]);
    return Build(g);
}
