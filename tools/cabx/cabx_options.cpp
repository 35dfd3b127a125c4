// The command line's options, each defined once in kCabxOptions: the
// parser below reads them from the table, --help lists them from it, and
// the manual page's OPTIONS section is made from it (ManualOptions; the
// tests hold tools/cabx/cabx.1 to it).
#include "cabx.h"

#include <cstdio>
#include <cstring>

// The order here is the order in --help and in the manual page. A shortName of 0 means the option
// has a long form only, and a null value means it takes none; otherwise value is the placeholder
// shown to the reader. The help text is plain and broken by hand to fit its column, while the
// manual text is troff source and goes out unescaped. Each apply just records the choice: a
// repeated -F or -x adds to its list, a repeated -d replaces the folder given before.
const CabxOption kCabxOptions[] = {
    {'d', "directory", "DIR", "extract into DIR (made, with its parents, when a file\nis written)",
     "Extract into\n.IR DIR ,\nmade with its parents when the first file is written into it (a call that\n"
     "writes nothing leaves no folder behind).",
     "cabx -d out data.cab",
     [](CabxOptions &o, const std::string &v) { o.directory = v, o.directoryGiven = true; }},
    {'F', "filter", "GLOB",
     "only files whose stored name matches GLOB: * any run of\ncharacters (folder separators too), ? one character,\n"
     "[abc], [a-z], [!abc]; letter case ignored, / and \\\nalike; repeatable",
     "Only the files whose stored name (folder part included, with its\nbackslashes) matches\n.IR GLOB :\n.B *\n"
     "any run of characters, separators too,\n.B ?\none character,\n.B [abc]\nor\n.B [a-z]\none of a set,\n"
     ".B [!abc]\nnone of it; letter case is ignored, and\n.B /\nmatches the\n.B \\e\nof stored names. Repeatable: a file "
     "matching any\npattern is taken. The names or patterns given after the cabinets\n(the members) are taken the "
     "same way. Applies to list and test too.\nA pattern that matches no file of the call is an error.",
     "cabx -F '*.dll' -F 'help\\*' data.cab",
     [](CabxOptions &o, const std::string &v) { o.filters.push_back(v); }},
    {'x', "exclude", "GLOB", "leave out the files whose stored name matches GLOB (as\nfor -F); repeatable",
     "Leave out the files whose stored name matches\n.I GLOB\n(patterns as for\n.BR \\-F ),\nalso when they match "
     "a filter or a member. Repeatable.",
     "cabx -x '*.pdb' -d out data.cab",
     [](CabxOptions &o, const std::string &v) { o.excludes.push_back(v); }},
    {'n', "no-overwrite", nullptr, "keep every file that exists already: never replace one",
     "Keep every file that exists already in the destination: such files are\nnot written, also when one appears "
     "while the file is being extracted.",
     "cabx -n -d out data.cab",
     [](CabxOptions &o, const std::string &) { o.neverOverwrite = true; }},
    {'p', "pipe", nullptr, "write the files' contents to standard output, one after\nanother, and nothing else there",
     "Write the contents of the files, one after another in the order their data\nlies in the cabinet (for a "
     "cabinet written in order, the order of the\nlisting), to standard output, and nothing else there. No file "
     "is written.",
     "cabx -p -F readme.txt data.cab | less",
     [](CabxOptions &o, const std::string &) { o.pipe = true; }},
    {'L', "lowercase", nullptr, "write names in lower case",
     "Write the names of files and folders in lower case (ASCII letters).",
     "cabx -L -d out DATA.CAB",
     [](CabxOptions &o, const std::string &) { o.lowercase = true; }},
    {'q', "quiet", nullptr, "print errors only (no file names, notes or progress)",
     "Print errors only: no names of written files, no totals, no notes, no\nprogress.",
     "cabx -q setup.exe",
     [](CabxOptions &o, const std::string &) { o.quiet = true; }},
    {0, "json", nullptr,
     "with list: a JSON array, one object per file (cabinet,\nname, size, datetime, attributes, folder, continued,\n"
     "method, window, offset)",
     "With\n.BR list :\na JSON array with one object per file:\n.B cabinet\n(path),\n.B name\n(UTF-8; names not marked "
     "as UTF-8 are read as code page 1252),\n.BR size ,\n.B datetime\n(ISO 8601, local time as stored),\n"
     ".B attributes\n(an array of readonly, hidden, system, archive, exec, utf8),\n.B folder\n(index in its "
     "cabinet),\n.B continued\n(null, \"from-previous\", \"to-next\" or \"both\"),\n.B method\n(none, mszip, "
     "quantum, lzx),\n.B window\n(window bits, null for none),\n.B offset\n(where the file starts in its folder's "
     "data).\nThe output is always valid JSON: where a name (or the cabinet's path)\nis not valid UTF-8, its text "
     "reads the stray bytes as code page 1252\nand\n.B name_bytes\n(or\n.BR cabinet_bytes )\nholds its bytes in "
     "hexadecimal.",
     "cabx list --json disk1.cab",
     [](CabxOptions &o, const std::string &) { o.json = true; }},
    {0, "allow-overlap", nullptr,
     "extract or test a cabinet whose file entries overlap\n(refused by default: writers never make them, and they\n"
     "let a small cabinet write without bound)",
     "Extract or test a cabinet whose file entries overlap within a folder (an\nexact duplicate of a range counts). "
     "Writers never make them, and a few\nkilobytes of such entries can make terabytes of output, so they are\n"
     "refused by default with the entries named. (Folders that share data\nblocks are refused always: the engine "
     "does not read them.)",
     "cabx --allow-overlap -d out odd.cab",
     [](CabxOptions &o, const std::string &) { o.allowOverlap = true; }},
    {'h', "help", nullptr, "show this help", "Show a summary of the options.", "cabx --help",
     [](CabxOptions &o, const std::string &) { o.help = true; }},
    {'V', "version", nullptr, "show the version", "Show the version.", "cabx -V",
     [](CabxOptions &o, const std::string &) { o.version = true; }},
};
const size_t kCabxOptionCount = sizeof kCabxOptions / sizeof kCabxOptions[0];

// The message often quotes an argument as typed, so Printable turns control bytes into visible
// escapes before they reach the terminal. The result, 2, is the exit status the help names for
// usage errors, and ParseOptions hands it straight to its caller.
int UsageError(const std::string &message)
{
    fprintf(stderr, "cabx: %s\nTry 'cabx --help' for more information.\n", Printable(message).c_str());
    return 2;
}

// A nonzero shortName searches by letter and ignores longName; 0 searches by long name. Names must
// match whole and in their letter case, so "--dir" does not find "--directory", and -f is not -F.
// The pointer goes into the table and is null when nothing matches.
static const CabxOption *FindOption(char shortName, const std::string &longName)
{
    for (const CabxOption &option : kCabxOptions)
        if (shortName ? option.shortName == shortName : longName == option.longName) return &option;
    return nullptr;
}

// Short options may be grouped ("-qL") and take their value attached
// ("-dout") or as the next argument; long ones take "=VALUE" or the next
// argument; "--" ends the options; "-" alone is an operand.
int ParseOptions(int argc, char **argv, CabxOptions &options, std::vector<std::string> &operands)
{
    bool optionsEnd = false;
    // Options are applied as they are met, so after an error the options before it are already
    // set. Help and version merely set flags here, and a bad option behind them still ends the
    // parse with 2.
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // The size test lets an empty argument and a lone "-" through as operands. An operand does
        // not end the options: in "data.cab -q" the -q still counts.
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        if (a == "--") {
            // From here on everything is an operand, a second "--" included, which is how a file
            // name that begins with '-' can be given.
            optionsEnd = true;
            continue;
        }
        if (a[1] == '-') {
            std::string name = a.substr(2), value;
            size_t eq = name.find('=');
            bool attached = eq != std::string::npos;
            // The value must be copied before name is cut, as both come from the same string. The
            // split is at the first '=', so "--filter=a=b" gives the name "filter" and the value
            // "a=b".
            if (attached) value = name.substr(eq + 1), name = name.substr(0, eq);
            const CabxOption *option = FindOption(0, name);
            if (!option) return UsageError("unknown option '" + a + "'");
            // The test is on attached and not on an empty value, so "--directory=" passes an empty
            // string and leaves the next argument alone.
            if (option->value && !attached) {
                if (i + 1 >= argc) return UsageError("option '--" + name + "' needs a value");
                // The next argument is taken whatever it looks like: "--directory -q" names a
                // folder "-q" and does not turn on quiet. Advancing i keeps it from being read
                // again as an option or operand.
                value = argv[++i];
            } else if (!option->value && attached) {
                // Even "--json=" with nothing behind the '=' is refused here.
                return UsageError("option '--" + name + "' takes no value");
            }
            option->apply(options, value);
            continue;
        }
        // Walks the letters of a group until one takes a value. In "-qLdout" the q and the L are
        // applied in turn, then d at k = 3 takes the rest, "out".
        for (size_t k = 1; k < a.size(); k++) {
            const CabxOption *option = FindOption(a[k], "");
            if (!option) return UsageError(std::string("unknown option '-") + a[k] + "'");
            if (!option->value) {
                option->apply(options, "");
                continue;
            }
            // The rest is taken as it stands, with no '=' removed: "-d=out" gives the value
            // "=out". When nothing is left, the next argument is the value, so an empty one can
            // only be given as an argument of its own.
            std::string value = a.substr(k + 1);
            if (value.empty()) {
                if (i + 1 >= argc) return UsageError(std::string("option '-") + a[k] + "' needs a value");
                value = argv[++i];
            }
            option->apply(options, value);
            // The rest of this argument was the value or was empty, so its characters must not be
            // read as further letters.
            break;
        }
    }
    return 0;
}

// The help is this head, the lines made from the table, and kHelpTail. Verbs, exit statuses and
// examples are not in the table, so a change to them has to be made by hand in these two strings.
// The head ends with the "Options:" line because the table's lines follow directly.
static const char kHelpHead[] =
    "Usage: cabx [list|extract|test] [OPTIONS] CABINET... [MEMBER...]\n"
    "Lists, extracts or tests Microsoft cabinets (.cab), with their sets, and the\n"
    "cabinet inside a self-extracting program (such as this project's setup.exe).\n"
    "Without a verb, cabx extracts into the current folder. A CABINET of \"-\" is\n"
    "read from standard input. The MEMBERs after the cabinets are the names or\n"
    "patterns of the files to take, matched as -F matches.\n"
    "\n"
    "Verbs:\n"
    "  extract          write the files (the default)\n"
    "  list             one line per file: size, date and time, attributes\n"
    "                   (read-only, hidden, system, archive, execute), folder,\n"
    "                   method, name\n"
    "  test             decode everything and check it, write nothing\n"
    "\n"
    "Options:\n";

static const char kHelpTail[] =
    "\n"
    "The old form \"cabx extract CABINET DIR\", where DIR is an existing folder,\n"
    "is the same as \"cabx extract -d DIR CABINET\".\n"
    "\n"
    "Sets: the next parts are taken from the first cabinet's folder, their names in\n"
    "any letter case; later parts of a set already named are skipped. Started from\n"
    "a later part, cabx names the part to start from.\n"
    "\n"
    "Files are extracted in the order their data lies. What the engine can extract\n"
    "is extracted, also when other files of the cabinet are damaged; each failure\n"
    "is reported. Existing files are replaced (unless -n): each file is written\n"
    "under a temporary name in its folder and renamed over the old one once\n"
    "complete, so a link of that name is replaced and never followed, folders are\n"
    "entered without following links, and a file that fails keeps its old\n"
    "contents. Names that would leave DIR, open a device or be changed by Windows\n"
    "(a trailing dot or space) are refused, and so is a file that would land on\n"
    "one written before it.\n"
    "\n"
    "Exit status: 0 success, 1 a cabinet or its data is bad (or cannot be written,\n"
    "or a pattern matches nothing), 2 a usage error.\n"
    "\n"
    "Examples:\n"
    "  cabx setup.exe                      extract the setup's files here\n"
    "  cabx list --json disk1.cab          the whole set's directory as JSON\n"
    "  cabx -d out -F '*.dll' -L data.cab  the libraries, in lower case, into out/\n"
    "  cabx extract setup.exe readme.txt   one file, here\n"
    "  cabx -p data.cab readme.txt         print one file\n";

// Builds each option as a label in a column of 24 characters with its help text beside it.
std::string HelpText()
{
    std::string text = kHelpHead;
    for (const CabxOption &option : kCabxOptions) {
        // The four spaces stand in for "-d, ", so that the long names line up whether or not there
        // is a short one.
        std::string label = std::string(option.shortName ? std::string("-") + option.shortName + ", " : "    ") +
                            "--" + option.longName + (option.value ? std::string(" ") + option.value : "");
        std::string line = "  " + label;
        // Pads the label to the column and never cuts it. "  -d, --directory DIR" has 21
        // characters and gets three spaces; a label of 24 or more would get one, so that it stays
        // apart from its text.
        line.resize(line.size() < 24 ? 24 : line.size() + 1, ' ');
        for (const char *p = option.help; *p; p++) {
            line += *p;
            // The breaks come from the help string itself, and the spaces bring each further line
            // under the first.
            if (*p == '\n') line += std::string(24, ' ');
        }
        text += line + "\n";
    }
    return text + kHelpTail;
}

// Text for troff: '-' as \- (a hyphen a reader can type), '\' as \e.
static std::string Troff(const std::string &text)
{
    std::string out;
    // Working character by character keeps the added backslashes from being escaped again: "-F
    // 'help\*'" becomes "\-F 'help\e*'".
    for (char c : text) out += c == '-' ? "\\-" : c == '\\' ? "\\e" : std::string(1, c);
    return out;
}

// Makes the text that cabx_manual puts between the page's two markers. Names and examples are
// plain text and pass through Troff; value and manual are joined in as they are, so a '-' or '\'
// in them must already be written for troff.
std::string ManualOptions()
{
    std::string text;
    for (const CabxOption &option : kCabxOptions) {
        std::string name = Troff(std::string("--") + option.longName);
        // The leading space makes this a separate argument of .BR, which sets its arguments in
        // bold and roman by turns and joins them without a space. So "--directory" comes out bold,
        // followed at once by "=" in roman and DIR in italics; \fR then goes back to roman.
        std::string value = option.value ? std::string(" =\\fI") + option.value + "\\fR" : "";
        // The whole heading has to stay on one line, as .TP takes the single line after it as the
        // tag. The quotes around the comma and space keep them together as one roman argument
        // between the two bold names. Without a short name or a value there is nothing to
        // alternate, and .B is enough.
        if (option.shortName) text += ".TP\n.BR " + Troff(std::string("-") + option.shortName) + " \", \" " + name;
        else text += std::string(".TP\n") + (option.value ? ".BR " : ".B ") + name;
        // The manual text starts on a line of its own, so it may begin with a troff request, and
        // it must not end in a newline, since one is added here. .RS and .RE set the example in
        // under the description.
        text += value + "\n" + option.manual + "\n.RS\n.B " + Troff(option.example) + "\n.RE\n";
    }
    return text;
}
