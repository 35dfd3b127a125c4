// The option table read two ways: argument by argument for the parser,
// row by row for the help.
#include "cli_options.h"

#include <string.h>

#include <algorithm>

namespace {

// Turns argv into a list of option ids and values, and prints the help from the same rows.
// CliParse first has ParseArgs go through the whole command line, finding each option with ByLong
// or ByShort; an error ends in CliUsageError, which prints to stderr and returns 2. Only a line
// that parsed completely can show the help or version, returning 0, while -1 means args is ready
// and the tool should go on. The ids here share one number space with the tool's own, which must
// not use these two.
enum { HELP = -2, VERSION = -3 };
const CliOption kBuiltIn[] = {
    {HELP, 'h', "help", nullptr, "show this help"},
    {VERSION, 'V', "version", nullptr, "show the version"},
};

const CliOption *ByLong(const CliTool &tool, const std::string &name)
{
    // The tool's rows come before the built-in ones, so a tool can take over a name such as
    // "help". Only the full name matches.
    for (size_t i = 0; i < tool.optionCount; i++)
        if (tool.options[i].longName && name == tool.options[i].longName) return &tool.options[i];
    for (const CliOption &o : kBuiltIn)
        if (name == o.longName) return &o;
    return nullptr;
}

const CliOption *ByShort(const CliTool &tool, char name)
{
    for (size_t i = 0; i < tool.optionCount; i++)
        if (tool.options[i].shortName && tool.options[i].shortName == name) return &tool.options[i];
    for (const CliOption &o : kBuiltIn)
        if (name == o.shortName) return &o;
    return nullptr;
}

std::string Written(const CliOption &o)
{
    return o.longName ? std::string("--") + o.longName : std::string("-") + o.shortName;
}

// The number of single-character edits between a and b.
size_t Distance(const std::string &a, const std::string &b)
{
    // One row of the edit table is kept: after pass i, row[j] is the distance from the first i
    // characters of a to the first j of b. diagonal saves the value the previous pass had at j -
    // 1. Swapped letters cost two: "hlep" to "help" is 2.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++) row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t up = row[j];
            row[j] = std::min(std::min(row[j] + 1, row[j - 1] + 1), diagonal + (a[i - 1] != b[j - 1]));
            diagonal = up;
        }
    }
    return row[b.size()];
}

// An unknown long option, with the option it was probably meant to be: one
// within two edits, or one it begins.
std::string Unknown(const CliTool &tool, const std::string &name)
{
    std::string message = "unknown option '--" + name + "'";
    const CliOption *best = nullptr;
    // Being strictly less than 3 is the limit of two edits; on a tie the earlier row stays. A
    // beginning counts as 1 however much is left out, so "verb" can suggest "verbose", three edits
    // away.
    size_t bestDistance = 3;
    auto weigh = [&](const CliOption &o) {
        if (!o.longName) return;
        bool begins = name.size() >= 2 && strncmp(o.longName, name.c_str(), name.size()) == 0;
        size_t d = begins ? 1 : Distance(name, o.longName);
        if (d < bestDistance) best = &o, bestDistance = d;
    };
    for (size_t i = 0; i < tool.optionCount; i++) weigh(tool.options[i]);
    for (const CliOption &o : kBuiltIn) weigh(o);
    if (best) message += " (did you mean '" + Written(*best) + "'?)";
    return message;
}

void Row(const CliOption &o, FILE *out)
{
    const int column = 26;
    std::string left = "  ";
    // Four blanks take the place of "-x, ", so long names line up.
    left += o.shortName ? std::string("-") + o.shortName + (o.longName ? ", " : "") : "    ";
    if (o.longName) left += std::string("--") + o.longName;
    if (o.value) left += std::string(" ") + o.value;
    fputs(left.c_str(), out);
    const char *text = o.help;
    for (bool first = true; *text; first = false) {
        const char *end = strchr(text, '\n');
        size_t n = end ? (size_t)(end - text) : strlen(text);
        int pad = first ? column - (int)left.size() : column;
        // A left part of 26 characters or more leaves no gap, so the text starts on the next line.
        // "  -h, --help" has 12 and is padded by 14.
        if (pad < 1) {
            fputc('\n', out);
            pad = column;
        }
        fprintf(out, "%*s%.*s\n", pad, "", (int)n, text);
        text += n + (end ? 1 : 0);
    }
}

void PrintHelp(const CliTool &tool, FILE *out)
{
    fprintf(out, "%s%s\nOptions:\n", tool.usage, tool.about);
    for (size_t i = 0; i < tool.optionCount; i++) Row(tool.options[i], out);
    for (const CliOption &o : kBuiltIn) Row(o, out);
    fputs(tool.more, out);
}

bool ParseArgs(const CliTool &tool, int argc, char **argv, std::vector<CliArg> &args, std::string &error)
{
    args.clear();
    bool optionsEnd = false;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // An empty argument and a lone "-" are operands too, even before "--".
        if (optionsEnd || a.size() < 2 || a[0] != '-') {
            args.push_back({CLI_OPERAND, a});
            continue;
        }
        if (a == "--") {
            optionsEnd = true;
            continue;
        }
        const CliOption *o;
        std::string value, shown;
        bool hasValue;
        if (a[1] == '-') {
            std::string name = a.substr(2);
            // The first '=' splits: "--out=a=b" gives the value "a=b". hasValue is kept apart from
            // value because "--out=" gives an empty value, which still counts as given.
            size_t eq = name.find('=');
            hasValue = eq != std::string::npos;
            if (hasValue) value = name.substr(eq + 1), name.resize(eq);
            if (!(o = ByLong(tool, name))) return error = Unknown(tool, name), false;
            shown = "--" + name;
        } else {
            if (!(o = ByShort(tool, a[1]))) return error = "unknown option '" + a.substr(0, 2) + "'", false;
            hasValue = a.size() > 2;
            if (hasValue) value = a.substr(2);
            shown = a.substr(0, 2);
            // Short options are not bundled: the rest of the argument is the value, as in
            // "-ofile", or an error when the option takes none.
            if (hasValue && !o->value) return error = "option '" + shown + "' takes no value (in '" + a + "')", false;
        }
        if (o->value && !hasValue) {
            if (i + 1 >= argc) return error = "option '" + shown + "' needs a value (" + o->value + ")", false;
            // The next argument is taken whatever it looks like, even "--" or another option, and
            // ++i keeps it from being parsed again.
            value = argv[++i];
        } else if (!o->value && hasValue) {
            return error = "option '" + shown + "' takes no value", false;
        }
        args.push_back({o->id, value});
    }
    return true;
}

} // namespace

int CliParse(const CliTool &tool, int argc, char **argv, std::vector<CliArg> &args)
{
    std::string error;
    if (!ParseArgs(tool, argc, argv, args, error)) return CliUsageError(tool, error);
    // The first of the two on the command line wins: "--version --help" prints only the version.
    for (const CliArg &a : args) {
        if (a.id == HELP) return PrintHelp(tool, stdout), 0;
        if (a.id == VERSION) return printf("%s %s\n", tool.name, tool.version), 0;
    }
    return -1;
}

std::string CliOptionName(const CliTool &tool, int id)
{
    // Built-in options are not searched, so their ids give "?" unless the tool has a row with the
    // same id.
    for (size_t i = 0; i < tool.optionCount; i++)
        if (tool.options[i].id == id) return Written(tool.options[i]);
    return "?";
}

int CliUsageError(const CliTool &tool, const std::string &message)
{
    fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool.name, message.c_str(), tool.name);
    return 2;
}
