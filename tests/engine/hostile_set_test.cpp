// Crafted cabinet sets: indexes at the end of the 16-bit range, a cabinet
// naming itself as its successor, a stranger's cabinet offered as the next
// one, and switches that bring no data. Each must end at once, with the
// cause in the error record or in the failed attempt the handler is told of.
#include "engine_support.h"

#include <cstring>

namespace {

// One stored folder with one block and one file, built field by field so
// that the set fields can take any value.
struct TinyCabinet {
    uint16_t setId = 0x1234;
    uint16_t index = 0;
    std::string next;              // empty: no successor
    bool hasPrevious = false;
    uint16_t fileFolder = 0;       // iFolder of the one file entry
    uint32_t fileSize = 1;
    std::vector<uint8_t> blockData; // cbData bytes
    uint16_t blockUncompressed = 1; // cbUncomp
};

std::vector<uint8_t> CabinetBytes(const TinyCabinet &t)
{
    std::vector<uint8_t> names;
    auto addName = [&](const std::string &s) { names.insert(names.end(), s.begin(), s.end()), names.push_back(0); };
    if (t.hasPrevious) addName("prev.cab"), addName("");
    if (!t.next.empty()) addName(t.next), addName("");
    size_t folderAt = 36 + names.size(), fileAt = folderAt + 8, dataAt = fileAt + 16 + 2;
    std::vector<uint8_t> cab(dataAt + 8 + t.blockData.size(), 0);
    memcpy(cab.data(), "MSCF", 4);
    Set32(cab, 8, (uint32_t)cab.size());
    Set32(cab, 16, (uint32_t)fileAt);
    Set16(cab, 24, 0x0103);
    Set16(cab, 26, 1);
    Set16(cab, 28, 1);
    Set16(cab, 30, (t.hasPrevious ? 1 : 0) | (t.next.empty() ? 0 : 2));
    Set16(cab, 32, t.setId);
    Set16(cab, 34, t.index);
    std::copy(names.begin(), names.end(), cab.begin() + 36);
    Set32(cab, folderAt, (uint32_t)dataAt);
    Set16(cab, folderAt + 4, 1);
    Set32(cab, fileAt, t.fileSize);
    Set16(cab, fileAt + 8, t.fileFolder);
    Set16(cab, fileAt + 14, 0x20);
    cab[fileAt + 16] = 'a';
    Set16(cab, dataAt + 4, (uint16_t)t.blockData.size());
    Set16(cab, dataAt + 6, t.blockUncompressed);
    std::copy(t.blockData.begin(), t.blockData.end(), cab.begin() + dataAt + 8);
    return cab;
}

class HostileSetTest : public EngineTest {
protected:
    std::vector<int32_t> attempts; // the error of each CAB_NOTIFY_CABINET_NEEDED

    // The answers of the setup's and cabx's handlers: one attempt at each
    // next cabinet. A bounded count stands guard over a loop.
    int Run(const std::string &first)
    {
        rec.answer = [this](int kind, CabNotification *n) {
            if (kind != CAB_NOTIFY_CABINET_NEEDED) return DefaultAnswer(kind, n);
            attempts.push_back(n->error);
            return n->error != 0 || attempts.size() > 50 ? -1 : 0;
        };
        return Copy(first);
    }
};

// The first cabinet's "block" is the empty first part of a block split
// into the next cabinet.
TinyCabinet SplitStart(uint16_t index, const std::string &next)
{
    TinyCabinet t;
    t.index = index;
    t.next = next;
    t.fileFolder = 0xFFFE;
    t.blockUncompressed = 0;
    return t;
}

// Its continuation: one byte that completes the block.
TinyCabinet Continuation(uint16_t setId, uint16_t index)
{
    TinyCabinet t;
    t.setId = setId;
    t.index = index;
    t.hasPrevious = true;
    t.fileFolder = 0xFFFD;
    t.blockData = {'x'};
    return t;
}

TEST_F(HostileSetTest, CabinetNamingItselfAtTheLastButOneIndex)
{
    // 0xFFFE names itself: the next index 0xFFFF is a real index like any
    // other, and the cabinet is not it.
    fs.files["self.cab"] = CabinetBytes(SplitStart(0xFFFE, "self.cab"));
    EXPECT_EQ(Run("self.cab"), 0);
    EXPECT_EQ(attempts, (std::vector<int32_t>{0, CAB_ERROR_SET_MISMATCH}));
    EXPECT_EQ(err.code, CAB_ERROR_ABORTED);
}

TEST_F(HostileSetTest, NextCabinetOfTheSetChecked)
{
    struct Case {
        const char *what;
        uint16_t index, nextSet, nextIndex;
        std::vector<int32_t> attempts;
        int result;
    } cases[] = {
        {"stranger after 0xFFFE", 0xFFFE, 0x9999, 7, {0, CAB_ERROR_SET_MISMATCH}, 0},
        {"stranger's set, right index", 0xFFFE, 0x9999, 0xFFFF, {0, CAB_ERROR_SET_MISMATCH}, 0},
        {"right set, index 0", 0xFFFE, 0x1234, 0, {0, CAB_ERROR_SET_MISMATCH}, 0},
        {"0xFFFF is reachable", 0xFFFE, 0x1234, 0xFFFF, {0}, 1},
        {"ordinary pair", 0, 0x1234, 1, {0}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs.files["one.cab"] = CabinetBytes(SplitStart(c.index, "two.cab"));
        fs.files["two.cab"] = CabinetBytes(Continuation(c.nextSet, c.nextIndex));
        fs.outputs.clear();
        attempts.clear();
        EXPECT_EQ(Run("one.cab"), c.result) << CabErrorName(err.code);
        EXPECT_EQ(attempts, c.attempts);
        if (c.result) {
            EXPECT_EQ(fs.Output("a"), TextBytes("x"));
        }
    }
}

// A cabinet at the last index that names a successor is damaged: counting
// on would wrap to index 0, so no cabinet is asked for.
TEST_F(HostileSetTest, LastIndexNamingASuccessor)
{
    fs.files["last.cab"] = CabinetBytes(SplitStart(0xFFFF, "first.cab"));
    fs.files["first.cab"] = CabinetBytes(Continuation(0x1234, 0));
    EXPECT_EQ(Run("last.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_TRUE(attempts.empty());
}

// A second part that marks its block as continued once more carries no
// data: the switch it would lead to is refused before it is asked for.
TEST_F(HostileSetTest, SwitchWithoutData)
{
    TinyCabinet second = Continuation(0x1234, 1);
    second.next = "three.cab";
    second.fileFolder = 0xFFFF;
    second.blockData.clear();
    second.blockUncompressed = 0;
    fs.files["one.cab"] = CabinetBytes(SplitStart(0, "two.cab"));
    fs.files["two.cab"] = CabinetBytes(second);
    fs.files["three.cab"] = CabinetBytes(Continuation(0x1234, 2));
    EXPECT_EQ(Run("one.cab"), 0);
    EXPECT_EQ(err.code, CAB_ERROR_CORRUPT);
    EXPECT_EQ(attempts, (std::vector<int32_t>{0}));
}

} // namespace
