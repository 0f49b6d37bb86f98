#pragma once
// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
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

}  // namespace tamor_test
