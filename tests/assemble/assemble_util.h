// Helpers of the scrivlet-assemble tests: a PE image laid out as the padded
// setup image is, and whole-file reads and writes.
#ifndef TESTS_ASSEMBLE_UTIL_H
#define TESTS_ASSEMBLE_UTIL_H

#include <gtest/gtest.h>

#include <pty.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace assemble_test {


typedef std::vector<unsigned char> Bytes;

inline void Put16(Bytes &b, size_t at, unsigned v) { b[at] = v & 0xFF; b[at + 1] = (v >> 8) & 0xFF; }
inline void Put32(Bytes &b, size_t at, unsigned v) { Put16(b, at, v & 0xFFFF); Put16(b, at + 2, v >> 16); }

const unsigned kPe = 0x80, kTable = kPe + 24 + 0xE0;

// An image of `size` bytes with .text at 0x400 and a .zpad section running
// to `lastEnd`.
inline Bytes Image(size_t size = 82432, unsigned lastEnd = 82432, unsigned checksum = 0)
{
    Bytes b(size, 0);
    b[0] = 'M'; b[1] = 'Z';
    Put32(b, 0x3C, kPe);
    memcpy(&b[kPe], "PE\0\0", 4);
    Put16(b, kPe + 4, 0x14C);
    Put16(b, kPe + 6, 2);
    Put16(b, kPe + 20, 0xE0);
    Put16(b, kPe + 24, 0x10B);
    Put32(b, kPe + 24 + 64, checksum);
    memcpy(&b[kTable], ".text", 5);
    Put32(b, kTable + 16, 0x1000);
    Put32(b, kTable + 20, 0x400);
    memcpy(&b[kTable + 40], ".zpad", 5);
    Put32(b, kTable + 40 + 16, lastEnd - 0x1400);
    Put32(b, kTable + 40 + 20, 0x1400);
    return b;
}

inline Bytes ReadFile(const std::string &path)
{
    Bytes b;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((unsigned char)c);
    fclose(f);
    return b;
}

inline void WriteFile(const std::string &path, const Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
    fclose(f);
}


// Runs a command; returns its exit status, with its output (stdout and
// stderr) in *output.
inline int RunCommand(const std::string &cmd, std::string *output)
{
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
    output->clear();
    char line[1024];
    while (fgets(line, sizeof line, p)) *output += line;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new folder of the tests' own, named prefix-XXXXXX; empty when none can be made.
inline std::string MakeTestFolder(const std::string &prefix)
{
    std::string templ = std::string(ASSEMBLE_TMP) + "/" + prefix + "-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

// Runs a command with its output on a terminal; all it printed there.
inline std::string RunOnTerminal(const std::string &cmd)
{
    int master;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, (size_t)n);
    close(master);
    int status;
    waitpid(pid, &status, 0);
    return out;
}

} // namespace assemble_test

#endif
