#include "vi/com/util/SampledMD5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/TempDir.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VFile.h"

namespace {

using _tamor_vi::CVFile;

// The region after start is hashed whole up to the limit; one byte more and
// the digest is that of three samples (from start, from length / 2 and the
// last 204,800 bytes), which md5sum computes from the pieces cut out with
// the same offsets.
TEST(SampledMD5, WholeUpToTheLimitThenThreeSamplesFromTheStart) {
    tamor_test::TempDir dir;
    // start, limit, file length
    const struct {
        std::size_t start, limit, length;
    } cases[] = {
        {32, 1048576, 32},      {32, 1048576, 33},      {32, 1048576, 1048576 + 32},
        {32, 1048576, 1048609}, {46, 1048576, 1048622}, {46, 1048576, 1048623},
        {0, 614400, 614401},    {0, 1000, 700000},  // a small limit counts as three samples
    };
    for (const auto& c : cases) {
        const std::vector<unsigned char> bytes = tamor_test::PatternBytes(c.length, 777);
        const std::string file = dir.file("f");
        const std::size_t limit = c.limit < 614400 ? 614400 : c.limit;
        const std::string expected = tamor_test::Md5sum(
            dir, c.length - c.start <= limit ? std::vector<unsigned char>(bytes.begin() + c.start, bytes.end())
                                             : tamor_test::ThreeSamples(bytes, c.start));
        ASSERT_EQ(expected.size(), 32u);
        tamor_test::WriteFileBytes(file, bytes);

        char fromBytes[33], fromFile[33];
        _tamor_vi::VSampledMd5OfBytes(bytes.data(), bytes.size(), c.start, c.limit, fromBytes);
        EXPECT_EQ(std::string(fromBytes), expected) << c.start << " " << c.length;
        CVFile f;
        ASSERT_EQ(f.Open(_tamor_vi::CVString(file.c_str()), CVFile::kRead), 1);
        ASSERT_EQ(_tamor_vi::VSampledMd5OfFile(f, c.length, c.start, c.limit, fromFile), 1);
        EXPECT_EQ(std::string(fromFile), expected) << c.start << " " << c.length;
    }
}

TEST(SampledMD5, AShortFileOrAStartPastTheEndFails) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileBytes(dir.file("f"), tamor_test::PatternBytes(100, 777));
    CVFile f;
    ASSERT_EQ(f.Open(_tamor_vi::CVString(dir.file("f").c_str()), CVFile::kRead), 1);
    char out[33] = "x";
    // The length claims more than the file holds: a read falls short.
    EXPECT_EQ(_tamor_vi::VSampledMd5OfFile(f, 200, 32, 1048576, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(_tamor_vi::VSampledMd5OfFile(f, 100, 101, 1048576, out), 0);
    EXPECT_EQ(_tamor_vi::VSampledMd5OfFile(f, 2000000, 32, 1048576, out), 0);
}

}  // namespace
