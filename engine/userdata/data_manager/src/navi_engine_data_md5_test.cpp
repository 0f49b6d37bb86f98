#include "engine/userdata/data_manager/src/navi_engine_data_md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/userdata/data_manager/src/navi_engine_data_test_files.h"
#include "testsupport/TempDir.h"

namespace navi_engine_data_manager {
namespace {

// Up to 614,400 bytes the whole file is hashed; one byte more and the
// digest is that of its three samples of 204,800 bytes (start, middle, end),
// which md5sum computes from the samples cut out with the same offsets.
TEST(SampledMd5, WholeUpTo614400BytesThenThreeSamples) {
    tamor_test::TempDir dir;
    for (std::size_t size :
         {std::size_t(0), std::size_t(1000), std::size_t(614400), std::size_t(614401), std::size_t(1500000)}) {
        const std::vector<unsigned char> bytes = tamor_test::PatternBytes(size, 12345);
        const std::string file = dir.file("f" + std::to_string(size));
        tamor_test::WriteFileBytes(file, bytes);
        const std::string expected =
            size <= 614400 ? tamor_test::Md5sum(file) : tamor_test::Md5sum(dir, tamor_test::ThreeSamples(bytes, 0));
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
    const std::vector<unsigned char> big = tamor_test::PatternBytes(614401, 12345);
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
