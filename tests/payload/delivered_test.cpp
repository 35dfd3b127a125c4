// The end of a delivered file: the cabinet alone, or the cabinet, up to 7
// bytes of alignment and the certificate table the image names.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "delivered.h"
#include "layout.h"

TEST(DeliveredFile, EndsWithTheCabinetOrItsCertificateTable)
{
    const uint32_t cab = 1000; // CABINET_OFFSET + 1000 = 87186, 2 below a multiple of 8
    const uint32_t end = CABINET_OFFSET + cab, aligned = 87192;
    ASSERT_EQ(aligned % 8, 0u);
    ASSERT_EQ(aligned - end, 6u);
    struct Case {
        uint32_t file, cabinet, offset, length;
        bool fits;
    } cases[] = {
        {end, cab, 0, 0, true},                       // unsigned, exact
        {end + 1, cab, 0, 0, false},                  // a stray byte behind it
        {end - 1, cab, 0, 0, false},                  // cut short by one byte
        {CABINET_OFFSET - 1, 0, 0, 0, false},         // not even the licence
        {aligned + 2048, cab, aligned, 2048, true},   // signed
        {end + 2048, cab, end, 2048, false},          // table not aligned
        {aligned + 8 + 2048, cab, aligned + 8, 2048, false}, // a gap beyond the alignment
        {aligned + 2049, cab, aligned, 2048, false},  // bytes behind the table
        {aligned + 2047, cab, aligned, 2048, false},  // table runs past the end
        {aligned, cab, aligned, 0, false},            // an empty table
        {aligned + 2048, cab + 8, aligned, 2048, false}, // table inside the cabinet
        {0xFFFFFFFFu, 0xFFFFFFFDu - CABINET_OFFSET, 0, 0xFFFFFFFFu, false}, // alignment wraps to 0
    };
    for (const Case &c : cases)
        EXPECT_EQ(CabinetEndsTheFile(c.file, c.cabinet, c.offset, c.length), c.fits)
            << c.file << " " << c.cabinet << " " << c.offset << " " << c.length;
    // A cabinet already aligned needs no gap.
    const uint32_t even = 87192 - CABINET_OFFSET;
    EXPECT_TRUE(CabinetEndsTheFile(87192 + 16, even, 87192, 16));
    EXPECT_FALSE(CabinetEndsTheFile(87200 + 16, even, 87200, 16));
}

// A PE32 header with `directories` data directories, the security one set.
static std::vector<uint8_t> Headers(uint32_t directories, uint16_t magic = 0x10B)
{
    std::vector<uint8_t> image(1024);
    image[0] = 'M', image[1] = 'Z';
    const uint32_t pe = 0x80;
    memcpy(&image[0x3C], &pe, 4);
    memcpy(&image[pe], "PE\0\0", 4);
    memcpy(&image[pe + 24], &magic, 2);
    memcpy(&image[pe + 24 + 92], &directories, 4);
    const uint32_t security[2] = {0x15100, 0x7A8};
    memcpy(&image[pe + 24 + 128], security, 8);
    return image;
}

TEST(DeliveredFile, SecurityDirectoryOfTheImage)
{
    uint32_t offset = 1, length = 1;
    std::vector<uint8_t> image = Headers(16);
    ASSERT_TRUE(ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &offset, &length));
    EXPECT_EQ(offset, 0x15100u);
    EXPECT_EQ(length, 0x7A8u);
    // Fewer than five directories: there is none.
    image = Headers(4);
    ASSERT_TRUE(ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &offset, &length));
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(length, 0u);
    // Not a PE32 image's headers: PE32+, no "MZ", no "PE", cut short.
    image = Headers(16, 0x20B);
    EXPECT_FALSE(ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &offset, &length));
    image = Headers(16);
    image[0] = 'X';
    EXPECT_FALSE(ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &offset, &length));
    image = Headers(16);
    image[0x81] = 'X';
    EXPECT_FALSE(ReadSecurityDirectory(image.data(), (uint32_t)image.size(), &offset, &length));
    image = Headers(16);
    EXPECT_FALSE(ReadSecurityDirectory(image.data(), 0x80 + 24 + 128 + 7, &offset, &length));
    EXPECT_TRUE(ReadSecurityDirectory(image.data(), 0x80 + 24 + 128 + 8, &offset, &length));
}
