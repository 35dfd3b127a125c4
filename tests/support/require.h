// A test whose input is missing (the sample cabinets, a part of the Windows
// build): on a developer's machine it is skipped and says why; under CI
// (CI set in the environment) every input must be there, so it fails.
#ifndef TESTS_SUPPORT_REQUIRE_H
#define TESTS_SUPPORT_REQUIRE_H

#include <cstdlib>

#include <gtest/gtest.h>

#define SCRIVLET_REQUIRE_INPUT(present, why)                 \
    do {                                                     \
        if (!(present)) {                                    \
            if (std::getenv("CI")) FAIL() << "missing: " << why; \
            GTEST_SKIP() << why;                             \
        }                                                    \
    } while (0)

#endif
