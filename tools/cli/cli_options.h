// A tool's command line defined once: a table of options from which both
// the parser and the help text are made.
#ifndef TOOLS_CLI_OPTIONS_H
#define TOOLS_CLI_OPTIONS_H

#include <stddef.h>
#include <stdio.h>

#include <string>
#include <vector>

// One option: a short name ('o' for "-o", 0 for none) and/or a long name
// ("image" for "--image"), the name of its value in the help (null for a
// switch) and its help text (lines after the first begin with '\n').
struct CliOption {
    int id;
    char shortName;
    const char *longName;
    const char *value;
    const char *help;
};

struct CliTool {
    const char *name;
    const char *version;
    const char *usage;    // the synopsis lines, each ending with '\n'
    const char *about;    // what the tool does, before the options
    const CliOption *options;
    size_t optionCount;
    const char *more;     // after the options: notes, exit status, examples
};

// What the command line said, in its order: an option (its id and value)
// or an operand (id CLI_OPERAND, the operand as value).
enum { CLI_OPERAND = -1 };
struct CliArg {
    int id;
    std::string value;
};

// "--name value", "--name=value", "-o value" and "-oVALUE"; "--" ends the
// options, "-" alone is an operand. Every tool also takes -h, --help (the
// help on standard output) and -V, --version. Returns -1 when the tool is
// to run with args; otherwise the exit status, with what was asked printed
// (0) or the usage error (2): an unknown option (naming the table's
// nearest one), a missing value, a value given to a switch.
int CliParse(const CliTool &tool, int argc, char **argv, std::vector<CliArg> &args);

// How an option is written in messages: "--image" or "-o".
std::string CliOptionName(const CliTool &tool, int id);

// Prints "NAME: MESSAGE" and the pointer at --help to standard error;
// returns the usage errors' exit status, 2.
int CliUsageError(const CliTool &tool, const std::string &message);

#endif
