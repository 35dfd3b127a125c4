// The time stamp the tools give every file of a cabinet, as typed on their
// command lines: a date "YYYY-MM-DD" and a time "HH:MM:SS", turned into the
// MS-DOS date and time words of CFFILE.
#include "cabwrite.h"

namespace {

// The digits of text at the positions where pattern has '9', every other
// character as in pattern; false when text does not have its form.
bool Fields(const std::string &text, const char *pattern, int *fields)
{
    std::string form = pattern;
    if (text.size() != form.size()) return false;
    int n = -1;
    bool inNumber = false;
    for (size_t i = 0; i < form.size(); i++) {
        if (form[i] != '9') {
            if (text[i] != form[i]) return false;
            inNumber = false;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') return false;
        if (!inNumber) fields[++n] = 0;
        inNumber = true;
        fields[n] = fields[n] * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

bool CabWriteParseDate(const std::string &text, uint16_t *dosDate, std::string *error)
{
    int f[3];
    if (!Fields(text, "9999-99-99", f)) {
        if (error) *error = "date \"" + text + "\" is not YYYY-MM-DD";
        return false;
    }
    const int year = f[0], month = f[1], day = f[2];
    // Every fourth year is a leap year, but not a century unless it divides by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool real = month >= 1 && month <= 12 && day >= 1 && day <= kDays[month - 1] + (month == 2 && leap);
    // An MS-DOS date counts years from 1980 in 7 bits.
    if (!real || year < 1980 || year > 2107) {
        if (error) *error = "date \"" + text + "\" is no day from 1980-01-01 to 2107-12-31";
        return false;
    }
    *dosDate = (uint16_t)((year - 1980) << 9 | month << 5 | day);
    return true;
}

bool CabWriteParseTime(const std::string &text, bool evenOnly, uint16_t *dosTime, std::string *error)
{
    int f[3];
    if (!Fields(text, "99:99:99", f) || f[0] > 23 || f[1] > 59 || f[2] > 59) {
        if (error) *error = "time \"" + text + "\" is not HH:MM:SS from 00:00:00 to 23:59:59";
        return false;
    }
    if (evenOnly && (f[2] & 1)) {
        if (error) *error = "time \"" + text + "\" has odd seconds; cabinet times hold even seconds only";
        return false;
    }
    *dosTime = (uint16_t)(f[0] << 11 | f[1] << 5 | f[2] / 2);
    return true;
}
