/*
 * Creates a temporary folder per object and reads, writes, patches and digests files for tests.
 * The constructor makes the folder and the destructor removes it, so a path from file() is good
 * only while its object lives. The digest helpers run the system's md5sum, a check that shares no
 * code with the program's own hashing.
 */
#include "testsupport/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vi/vos/vsi/VFile.h"

namespace tamor_test {

TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X in place, so tmpl holds the real path
    // afterwards.
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/tamor-test-XXXXXX";
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code remove_all reports instead of throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string ReadFileText(const std::string& path) {
    std::string text;
    _tamor_vi::VReadWholeFile(path, &text);
    return text;
}

std::vector<unsigned char> ReadFileBytes(const std::string& path) {
    std::vector<unsigned char> bytes;
    _tamor_vi::VReadWholeFile(path, &bytes);
    return bytes;
}

void WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool PatchFile(const std::string& path, uint64_t offset, const std::vector<unsigned char>& bytes) {
    std::error_code ec;
    const uint64_t size = std::filesystem::file_size(path, ec);
    // Subtracting avoids an overflow of offset + length: size 10, offset 8 and 3 bytes compare 3 >
    // 2 and are refused.
    if (ec || offset > size || bytes.size() > size - offset) return false;
    // Opening with in as well as out keeps the existing content; out alone would empty the file.
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

bool TruncateFile(const std::string& path, uint64_t size) {
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    return !ec;
}

std::string Md5sum(const std::string& path) {
    std::FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
    if (!p) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    // The digest is the first 32 characters of the line; the file name follows it.
    return got ? std::string(line, 32) : "";
}

std::string Md5sum(const TempDir& dir, const std::vector<unsigned char>& bytes) {
    WriteFileBytes(dir.file("md5sum-input"), bytes);
    return Md5sum(dir.file("md5sum-input"));
}

std::vector<unsigned char> ThreeSamples(const std::vector<unsigned char>& file, std::size_t start) {
    const std::size_t piece = 204800;
    std::vector<unsigned char> out;
    if (file.size() < piece || start + piece > file.size()) return out;
    for (std::size_t at : {start, file.size() / 2, file.size() - piece})
        out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                   file.begin() + static_cast<std::ptrdiff_t>(at + piece));
    return out;
}

std::vector<unsigned char> PatternBytes(std::size_t n, uint32_t seed) {
    std::vector<unsigned char> b(n);
    uint32_t x = seed;
    // Keeps the top byte of each step, because the low bits of such a generator repeat quickly.
    for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    return b;
}

}  // namespace tamor_test
