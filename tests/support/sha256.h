// SHA-256 (FIPS 180-4), for comparing decoded files with a manifest.
#ifndef TESTS_SUPPORT_SHA256_H
#define TESTS_SUPPORT_SHA256_H

#include <stddef.h>
#include <stdint.h>

#include <string>

std::string Sha256Hex(const uint8_t *data, size_t length);

#endif
