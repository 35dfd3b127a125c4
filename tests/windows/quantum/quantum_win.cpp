// The Quantum decoder as built for Windows (i686), run under Wine: round
// trips with the encoder at every window size, in memory and with the
// disk-backed window over a real temporary file of the C runtime, and the
// independent sample cabinets when their folder is given.
//
//   quantum_win.exe [SAMPLES_DIR]      exit 0 when everything matched
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <windows.h>

#include "quantum/quantum_state.h"
#include "cab_set.h"
#include "quantum_test_util.h"
#include "sample_manifest.h"

namespace {

int failures = 0;

void Check(bool ok, const char *what, int bits)
{
    printf("%s %s w%d\n", ok ? "ok" : "FAIL", what, bits);
    if (!ok) failures++;
}

// "*" with 0x8102: a temporary file that the runtime deletes at its close.
int tempOpens, tempCloses;
// Returning -1 for any other name or flags makes a decoder that asks for its file differently fail
// instead of passing by luck.
int WinOpen(const char *name, int flags, int mode)
{
    if (strcmp(name, "*") != 0 || flags != 0x8102) return -1;
    char dir[MAX_PATH], path[MAX_PATH];
    if (!GetTempPathA(MAX_PATH, dir) || !GetTempFileNameA(dir, "qdw", 0, path)) return -1;
    // GetTempFileNameA has already created the file under its unique name, so this opens that
    // empty file again, now marked for deletion.
    int fd = _open(path, _O_RDWR | _O_BINARY | _O_CREAT | _O_TRUNC | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (fd != -1) tempOpens++;
    return fd;
}
int32_t WinRead(int h, void *b, uint32_t n) { return _read(h, b, n); }
int32_t WinWrite(int h, const void *b, uint32_t n) { return _write(h, b, n); }
int WinClose(int h)
{
    tempCloses++;
    return _close(h);
}
int32_t WinSeek(int h, int32_t offset, int origin) { return _lseek(h, offset, origin); }

// Runs one decoder from creation to destruction. True needs the frames decoded, the window kept
// where onDisk says, and every block and file given back; comparing the output is left to the
// caller.
bool Decode(uint32_t bits, bool onDisk, const std::vector<CabWriteFrame> &frames, std::vector<uint8_t> &out)
{
    ResetTestIo();
    if (onDisk) {
        // Refusing a block of exactly the window's size, 1024 bytes for 10 bits, is what pushes
        // the decoder to the file functions.
        TestHeap::refuseSize = 1u << bits;
        TestHeap::quotaSize = sizeof(QuantumPage);
        TestHeap::quotaLeft = 4;
    }
    uint32_t maxOut = 32768, inSize = 0;
    DecoderConfig config = {bits, 0};
    void *handle = nullptr;
    if (QuantumCreate(&maxOut, &config, TestHeap::Alloc, TestHeap::Free, &inSize, &handle, WinOpen, WinRead, WinWrite,
                      WinClose, WinSeek) != DEC_OK)
        return false;
    // The window pointer must be null exactly when onDisk is set; otherwise a disk run that
    // quietly got its window in memory would pass. On a mismatch nothing is decoded.
    bool ok = (quantum.window == nullptr) == onDisk && DecodeFrames(handle, frames, out);
    // QuantumDestroy stands first so that it runs even after a failed decode, and the counts are
    // compared only after it. tempOpens and tempCloses add up over the whole run, so one file left
    // open also fails the later calls.
    ok &= QuantumDestroy(handle) == DEC_OK && TestHeap::live == 0 && tempOpens == tempCloses;
    return ok;
}

void RoundTrips()
{
    for (int bits = 10; bits <= 21; bits++) {
        std::vector<uint32_t> sizes;
        // The output always exceeds the window by at least 40000 bytes, so the window wraps at
        // every size: 10 bits give 2 frames (65536 bytes), 21 bits give 66 (2162688 bytes against
        // 2097152).
        for (uint32_t total = 0; total < (1u << bits) + 40000; total += 32768) sizes.push_back(32768);
        auto tokens = MakeTokens(bits, sizes, 900 + (uint64_t)bits);
        auto frames = EncodeTokens(bits, tokens);
        // Taken from the tokens, not from the encoded frames, so it does not depend on the decoder
        // under test.
        std::vector<uint8_t> expected = ApplyTokens(tokens);
        for (bool onDisk : {false, true}) {
            std::vector<uint8_t> out;
            bool ok = Decode((uint32_t)bits, onDisk, frames, out) && out == expected;
            Check(ok, onDisk ? "round trip, disk-backed window" : "round trip, in memory", bits);
        }
    }
}

void Samples(const std::string &dir)
{
    SampleManifest manifest;
    if (!LoadSampleManifest(dir, &manifest)) {
        // Counted as a failure, so that a wrong folder cannot pass as a run without samples; w0
        // stands where no window size is known.
        Check(false, "the samples' manifest", 0);
        return;
    }
    struct {
        const char *id;
        std::vector<std::string> cabinets;
    } cases[] = {{"quantum_w10", {"quantum_w10.cab"}},
                 {"quantum_w21", {"quantum_w21.cab"}},
                 {"multi_method", {"multi_method.cab"}},
                 {"set3_quantum", {"set3_quantum_1.cab", "set3_quantum_2.cab", "set3_quantum_3.cab"}}};
    for (auto &c : cases) {
        std::vector<std::string> paths;
        for (auto &name : c.cabinets) paths.push_back(dir + "\\" + name);
        std::vector<CabSetFolder> folders;
        std::vector<CabSetFile> files;
        if (!ReadCabinetSet(paths, &folders, &files)) {
            Check(false, c.id, 0);
            continue;
        }
        const SampleCase *sample = manifest.Case(c.id);
        if (!sample) {
            Check(false, c.id, 0);
            continue;
        }
        for (size_t fi = 0; fi < folders.size(); fi++) {
            // The low four bits are the method, 2 being Quantum, and bits 8 to 12 the window:
            // 0x1502 gives method 2 and 21 bits. Folders of other methods are passed over.
            if ((folders[fi].typeCompress & 15) != 2) continue;
            uint32_t bits = (folders[fi].typeCompress >> 8) & 31;
            std::vector<CabWriteFrame> frames;
            for (auto &b : folders[fi].blocks) frames.push_back({b.data, b.uncompressedSize});
            for (bool onDisk : {false, true}) {
                std::vector<uint8_t> data;
                bool ok = Decode(bits, onDisk, frames, data);
                int inFolder = 0, matched = 0;
                for (auto &f : files) {
                    if (f.folder != fi) continue;
                    inFolder++;
                    // A file reaching past the decoded bytes is already counted in inFolder but
                    // not in matched, which fails the folder; so does one the manifest does not
                    // list.
                    if (f.offset + (size_t)f.size > data.size()) continue;
                    const SampleFileEntry *e = sample->File(f.name);
                    if (e && e->sha256 == Sha256Hex(data.data() + f.offset, f.size)) matched++;
                }
                // Without the first test a folder with no files would pass as 0 == 0.
                ok &= inFolder > 0 && matched == inFolder;
                Check(ok, (std::string(c.id) + (onDisk ? " on disk" : " in memory")).c_str(), (int)bits);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    RoundTrips();
    if (argc > 1) Samples(argv[1]);
    printf("%d failures\n", failures);
    // Not the count itself: an exit status cut to 8 bits would turn 256 failures into 0.
    return failures ? 1 : 0;
}
