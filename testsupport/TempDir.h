#pragma once
// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamor_test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Whole files as tests read, write and damage them. Reads give what is
// there (empty when the file cannot be read); writes replace the file.
std::string ReadFileText(const std::string& path);
std::vector<unsigned char> ReadFileBytes(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);
void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
// Overwrites bytes at offset in place; false when the file is shorter.
bool PatchFile(const std::string& path, uint64_t offset, const std::vector<unsigned char>& bytes);
// Cuts the file to size bytes.
bool TruncateFile(const std::string& path, uint64_t size);

// Digests checked against a program of the system: what md5sum prints for
// a file (32 lower-case hex digits; empty when it cannot run), and for
// bytes (written to a file in dir first).
std::string Md5sum(const std::string& path);
std::string Md5sum(const TempDir& dir, const std::vector<unsigned char>& bytes);
// The three 204,800-byte samples that sampled digests hash, cut out of a
// whole file: from start, from its length / 2 and its last 204,800 bytes.
std::vector<unsigned char> ThreeSamples(const std::vector<unsigned char>& file, std::size_t start);
// n bytes of a fixed pseudo-random pattern.
std::vector<unsigned char> PatternBytes(std::size_t n, uint32_t seed);

}  // namespace tamor_test
