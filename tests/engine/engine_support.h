// Shared pieces of the engine tests: a fixture over the in-memory CabIo, a
// recording notification handler and data hook, and a test double decoder
// that can stand in for any of the three methods.
#ifndef TESTS_ENGINE_SUPPORT_H
#define TESTS_ENGINE_SUPPORT_H

#include "cab_internal.h"
#include "cabwrite.h"
#include "mem_io.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// What the handler and hook saw, one line per call.
struct Recorder {
    std::vector<std::string> log;
    // Answers; each may be replaced by a test.
    std::function<int(int kind, CabNotification *n)> answer;
    std::function<int(CabHookInfo *h)> hookAnswer;
    bool logHooks = true;
    int hookCalls[3] = {0, 0, 0};
    std::vector<CabHookInfo> hooks;              // copies of each hook record
    std::vector<std::vector<uint8_t>> reserves;  // the reserve bytes each hook saw
    int neededCalls = 0;
};

int RecordingNotify(int kind, CabNotification *n);
int RecordingHook(CabHookInfo *h);

// The default answers: extract every file into g_fs outputs, go on
// everywhere else, give up on the second request for the same cabinet.
int DefaultAnswer(int kind, CabNotification *n);

// ---- Test double decoder ------------------------------------------------------
// "Decodes" by copying its input, so stored frames serve as its data.
struct FakeDecoder {
    int queries = 0, creates = 0, resets = 0, destroys = 0, decompresses = 0;
    int queryStatus = DEC_OK, createStatus = DEC_OK, resetStatus = DEC_OK, destroyStatus = DEC_OK,
        decompressStatus = DEC_OK;
    int shortBy = 0;              // produce this many bytes fewer than the input
    uint32_t extraInput = 0;      // input size = max output + this (0: the method's own)
    uint32_t queryOutput = 0;     // the size query sets the maximum output to this (0: leaves it)
    uint32_t reportLength = 0;    // Decompress reports this many bytes produced (0: what it copied)
    std::vector<uint32_t> inputLengths, outputRooms; // Decompress's length arguments, per call
    DecoderConfig lastConfig = {0, 0};
    bool lastCreateHadFileFunctions = false;
    std::vector<std::string> calls; // "query", "create", "reset", "destroy", "decompress"
};

extern FakeDecoder g_fake;

// Puts the fake in place of one method (1 MSZIP, 2 Quantum, 3 LZX) or of
// all three; restores the real table when the fixture ends.
void InstallFake(int method);
void RestoreDecoders();

class EngineTest : public ::testing::Test {
protected:
    MemFs fs;
    CabError err = {0, 0, 0};
    Recorder rec;
    CabExtractor *ex = nullptr;
    int copyFlags = 0; // CabCopy's flags in Copy

    void SetUp() override;
    void TearDown() override;

    // Builds the cabinets of plan and stores them under their names
    // (cabinetNames, else cab1.cab ...). Returns the names.
    std::vector<std::string> Build(const CabWritePlan &plan);
    std::vector<uint8_t> &File(const std::string &name) { return fs.files[name]; }
    int Copy(const std::string &name, const std::string &path = "", bool withHook = true);
    void Create();
};

// Handy builders; data of any size comes from MakeData (test_data.h).
std::vector<uint8_t> TextBytes(const std::string &s);
CabWriteFile MakeFile(const std::string &name, std::vector<uint8_t> data, int folder = 0);

// Offset of the n-th CFFILE entry of a cabinet made by the writer (n one
// past the last: the end of the file table).
size_t FileEntryOffset(const std::vector<uint8_t> &cab, int n);
// Offset of the first CFFOLDER entry.
size_t FolderTableOffset(const std::vector<uint8_t> &cab);
uint16_t Get16(const std::vector<uint8_t> &b, size_t at);
uint32_t Get32(const std::vector<uint8_t> &b, size_t at);
void Set16(std::vector<uint8_t> &b, size_t at, uint16_t v);
void Set32(std::vector<uint8_t> &b, size_t at, uint32_t v);

#endif
