// The time stamp as the tools take it from their command lines: the days of
// the calendar (month lengths, leap years), the range of an MS-DOS date,
// the form of both texts, and the words they give, against stamps written
// by an independent cabinet writer and the ends of the range.
#include "cabwrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CabWriteStamp, DatesOfTheCalendarOnly)
{
    struct Case {
        const char *text;
        int word;  // -1: refused; 0: taken, value not listed
    } cases[] = {
        // words from the sample cabinets' manifest and the range's ends
        {"2003-07-14", 12014}, {"1980-01-01", 33}, {"2107-12-31", 65439}, {"2024-02-29", 22621},
        // leap years: every fourth, not a century unless it divides by 400
        {"2000-02-29", 0}, {"2023-02-28", 0}, {"2023-02-29", -1}, {"2100-02-29", -1}, {"2096-02-29", 0},
        {"2024-02-30", -1}, {"2024-04-30", 0}, {"2024-04-31", -1}, {"2024-06-31", -1}, {"2024-09-31", -1},
        {"2024-11-31", -1}, {"2024-08-31", 0}, {"2024-13-01", -1}, {"2024-00-10", -1}, {"2024-01-00", -1},
        {"2024-01-32", -1}, {"1979-12-31", -1}, {"2108-01-01", -1},
        // the form: four, two and two digits with dashes, nothing around them
        {"2024-1-05", -1}, {"2024-01-011", -1}, {"2024-01-01x", -1}, {" 2024-01-1", -1}, {"+024-01-01", -1},
        {"2024/01/01", -1}, {"", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        uint16_t word = 0xFFFF;
        std::string error;
        bool taken = CabWriteParseDate(c.text, &word, &error);
        EXPECT_EQ(taken, c.word >= 0);
        if (c.word > 0) {
            EXPECT_EQ(word, c.word);
        }
        if (!taken) {
            EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
        }
    }
}

TEST(CabWriteStamp, TimesAndOddSeconds)
{
    struct Case {
        const char *text;
        int word;      // -1: refused
        int evenOnly;  // the word, or -1, when odd seconds are refused
    } cases[] = {
        {"10:30:44", 21462, 21462}, {"00:00:00", 0, 0}, {"23:59:58", 49021, 49021},
        {"23:59:59", 49021, -1},    {"00:00:01", 0, -1},
        {"24:00:00", -1, -1},       {"23:60:00", -1, -1}, {"23:59:60", -1, -1}, {"12:00", -1, -1},
        {"1:00:00", -1, -1},        {"12:00:00 ", -1, -1}, {"-1:00:00", -1, -1}, {"12.00.00", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        for (bool evenOnly : {false, true}) {
            int want = evenOnly ? c.evenOnly : c.word;
            uint16_t word = 0xFFFF;
            std::string error;
            EXPECT_EQ(CabWriteParseTime(c.text, evenOnly, &word, &error), want >= 0) << evenOnly;
            if (want >= 0) EXPECT_EQ(word, want) << evenOnly;
            else EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
        }
    }
}

}  // namespace
