#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "testsupport/TempDir.h"

namespace navi_engine_data_manager {
namespace {

// What md5sum says of a file.
std::string Md5sum(const std::string& path) {
    std::FILE* p = popen(("md5sum '" + path + "'").c_str(), "r");
    if (!p) return "";
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return got ? std::string(line, 32) : "";
}

std::vector<unsigned char> Pattern(std::size_t n) {
    std::vector<unsigned char> b(n);
    uint32_t x = 12345;
    for (auto& c : b) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
    return b;
}

// Up to 614,400 bytes the whole file is hashed; one byte more and the
// digest is that of its three samples of 204,800 bytes (start, middle, end),
// which md5sum computes from the samples cut out with the same offsets.
TEST(SampledMd5, WholeUpTo614400BytesThenThreeSamples) {
    tamor_test::TempDir dir;
    for (std::size_t size :
         {std::size_t(0), std::size_t(1000), std::size_t(614400), std::size_t(614401), std::size_t(1500000)}) {
        const std::vector<unsigned char> bytes = Pattern(size);
        const std::string file = dir.file("f" + std::to_string(size));
        tamor_test::WriteFileBytes(file, bytes);
        std::string expected;
        if (size <= 614400) {
            expected = Md5sum(file);
        } else {
            std::vector<unsigned char> samples;
            for (std::size_t at : {std::size_t(0), size / 2, size - 204800})
                samples.insert(samples.end(), bytes.begin() + at, bytes.begin() + at + 204800);
            tamor_test::WriteFileBytes(dir.file("samples"), samples);
            expected = Md5sum(dir.file("samples"));
        }
        ASSERT_EQ(expected.size(), 32u);
        char fromFile[33], fromBytes[33];
        ASSERT_EQ(SampledMd5OfFile(test::U(file), fromFile), 1) << size;
        SampledMd5OfBytes(bytes.data(), bytes.size(), fromBytes);
        EXPECT_EQ(std::string(fromFile), expected) << size;
        EXPECT_EQ(std::string(fromBytes), expected) << size;
        EXPECT_EQ(SampledMd5Matches(test::U(file), expected.c_str()), 1) << size;
    }
    // The two forms differ exactly at the limit.
    char whole[33], sampled[33];
    const std::vector<unsigned char> big = Pattern(614401);
    SampledMd5OfBytes(big.data(), 614400, whole);
    SampledMd5OfBytes(big.data(), 614401, sampled);
    EXPECT_STRNE(whole, sampled);
}

TEST(SampledMd5, AFileThatCannotBeReadDoesNotMatch) {
    tamor_test::TempDir dir;
    char out[33];
    EXPECT_EQ(SampledMd5OfFile(test::U(dir.file("missing")), out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(SampledMd5Matches(test::U(dir.file("missing")), "d41d8cd98f00b204e9800998ecf8427e"), 0);
    EXPECT_EQ(SampledMd5Matches(test::U(dir.path()), "d41d8cd98f00b204e9800998ecf8427e"), 0);  // a folder
}

}  // namespace
}  // namespace navi_engine_data_manager
