#include "platform/audio/WavFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/TempDir.h"

namespace {

using tamor_platform::LoadWavFile;
using tamor_platform::ParseWav;
using tamor_platform::PcmSound;
using tamor_platform::WavInfo;
using tamor_platform::WavWriter;

// Output of a command (sox's tools read our files independently).
std::string CommandOutput(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// A 16-bit PCM WAV built by hand: the format chunk's fields, then data.
std::vector<unsigned char> WavBytes(int format, int channels, int rate, int bits, const std::vector<int16_t>& samples,
                                    long dataSizeField = -1) {
    std::vector<unsigned char> b;
    auto u16 = [&](uint32_t v) {
        b.push_back(v & 0xff);
        b.push_back((v >> 8) & 0xff);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xffff);
        u16(v >> 16);
    };
    auto tag = [&](const char* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + samples.size() * 2);
    tag("WAVE");
    tag("LIST");  // a chunk the reader skips
    u32(3);
    b.insert(b.end(), {'a', 'b', 'c', 0});  // odd size, padded
    tag("fmt ");
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(channels * bits / 8);
    u16(bits);
    tag("data");
    u32(dataSizeField >= 0 ? static_cast<uint32_t>(dataSizeField) : samples.size() * 2);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return b;
}

TEST(WavFile, WriterOutputReadsBackHereAndInSox) {
    tamor_test::TempDir dir;
    const std::string path = dir.file("w.wav");
    WavWriter w;
    std::string why;
    ASSERT_TRUE(w.Open(path, 8000, 1, &why)) << why;
    std::vector<int16_t> ramp(1000);
    for (int i = 0; i < 1000; ++i) ramp[i] = static_cast<int16_t>(i * 30 - 15000);
    w.Write(ramp.data(), 600);
    w.Write(ramp.data() + 600, 400);
    ASSERT_TRUE(w.Close(&why)) << why;

    PcmSound s;
    ASSERT_TRUE(LoadWavFile(path, &s, &why)) << why;
    EXPECT_EQ(s.rate, 8000);
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.samples, ramp);
    EXPECT_EQ(CommandOutput("soxi -r '" + path + "'"), "8000\n");
    EXPECT_EQ(CommandOutput("soxi -c '" + path + "'"), "1\n");
    EXPECT_EQ(CommandOutput("soxi -s '" + path + "'"), "1000\n");
}

TEST(WavFile, UnwritablePathIsRefusedWithTheReason) {
    tamor_test::TempDir dir;
    WavWriter w;
    std::string why;
    EXPECT_FALSE(w.Open(dir.file("no/such/folder/x.wav"), 8000, 1, &why));
    EXPECT_NE(why.find("cannot create"), std::string::npos) << why;
    EXPECT_FALSE(w.IsOpen());
    // A FIFO nobody reads is refused at once, never waited on, and stays.
    const std::string fifo = dir.file("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(w.Open(fifo, 8000, 1, &why));
    EXPECT_NE(why.find(fifo + ": cannot create: it is a FIFO, not a regular file"), std::string::npos) << why;
    struct stat st {};
    EXPECT_TRUE(stat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

// The file appears under its name only when complete: while samples are
// written nothing is there, and a writer that fails leaves the old file.
TEST(WavFile, TheFileAppearsWhole) {
    tamor_test::TempDir dir;
    const std::string path = dir.file("x.wav");
    tamor_test::WriteFileText(path, "old");
    WavWriter w;
    std::string why;
    ASSERT_TRUE(w.Open(path, 8000, 1, &why)) << why;
    const std::vector<int16_t> ramp = {1, 2, 3, 4};
    w.Write(ramp.data(), ramp.size());
    EXPECT_EQ(tamor_test::ReadFileText(path), "old");
    ASSERT_TRUE(w.Close(&why)) << why;
    EXPECT_EQ(tamor_test::ReadFileText(path).size(), 44u + 2 * ramp.size());
}

TEST(WavFile, ParsesPcmAndRefusesTheRest) {
    const std::vector<int16_t> three = {1, -2, 3};
    const auto good = WavBytes(1, 1, 44100, 16, three);
    WavInfo info;
    std::string why;
    ASSERT_TRUE(ParseWav(good.data(), good.size(), &info, &why)) << why;
    EXPECT_EQ(info.rate, 44100);
    EXPECT_EQ(info.dataBytes, 6u);
    EXPECT_EQ(info.dataOffset, good.size() - 6);

    // case, bytes, what the reason says
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* why;
    } cases[] = {
        {"empty", {}, "not a WAV"},
        {"8-bit", WavBytes(1, 1, 8000, 8, three), "8-bit"},
        {"float", WavBytes(3, 1, 8000, 16, three), "not PCM"},
        {"no channels", WavBytes(1, 0, 8000, 16, three), "0 channels"},
        {"rate 0", WavBytes(1, 1, 0, 16, three), "sample rate"},
        {"no data chunk", std::vector<unsigned char>(good.begin(), good.end() - 14), "no data chunk"},
        {"format cut", std::vector<unsigned char>(good.begin(), good.begin() + 40), "short format chunk"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseWav(c.bytes.data(), c.bytes.size(), &info, &why)) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
    }
}

// LoadWavFile on the file at path, or on its bytes through a pipe (the
// /dev/fd path of a reader of `cat`).
bool LoadFileOrPipe(const std::string& path, bool pipe, PcmSound* s, std::string* why) {
    if (!pipe) return LoadWavFile(path, s, why);
    FILE* writer = popen(("cat '" + path + "'").c_str(), "r");
    if (!writer) {
        ADD_FAILURE() << "cannot start cat on " << path;
        return false;
    }
    const bool ok = LoadWavFile("/dev/fd/" + std::to_string(fileno(writer)), s, why);
    pclose(writer);
    return ok;
}

// The data sizes streaming writers leave read to the end of the input; a
// size that was filled in is held to, from a file as from a pipe: more than
// the input holds is a cut recording, whatever the RIFF size (these headers'
// RIFF sizes end before their data).
TEST(WavFile, StreamedDataSizesReadToTheEndAndFilledInOnesAreHeldTo) {
    tamor_test::TempDir dir;
    const std::vector<int16_t> three = {1, -2, 3};
    auto cut = WavBytes(1, 1, 8000, 16, three);
    cut.resize(cut.size() - 1);  // half a sample lost
    // A streaming writer's guess of the data size under its RIFF size mark.
    auto guessed = WavBytes(1, 1, 8000, 16, three, 1000);
    for (int k = 0; k < 4; ++k) guessed[4 + k] = static_cast<unsigned char>(0x7ffff024u >> (8 * k));
    // case, bytes, the samples read (none: refused as cut)
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<int16_t> samples;
    } cases[] = {
        {"0x7ffff000", WavBytes(1, 1, 8000, 16, three, 0x7ffff000L), three},
        {"0xFFFFFFFF", WavBytes(1, 1, 8000, 16, three, 0xffffffffL), three},
        {"stated size", WavBytes(1, 1, 8000, 16, three, 4), {1, -2}},
        {"a guess under a RIFF size mark", guessed, three},
        {"larger than the file", WavBytes(1, 1, 8000, 16, three, 1000), {}},
        {"data cut short", cut, {}},
    };
    for (const Case& c : cases) {
        tamor_test::WriteFileBytes(dir.file("s.wav"), c.bytes);
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            const bool ok = LoadFileOrPipe(dir.file("s.wav"), pipe, &s, &why);
            const std::string name = std::string(c.name) + (pipe ? ", pipe" : ", file");
            if (c.samples.empty()) {
                EXPECT_FALSE(ok) << name << ": " << s.samples.size() << " samples read";
                EXPECT_NE(why.find("truncated WAV file"), std::string::npos) << name << ": " << why;
            } else {
                ASSERT_TRUE(ok) << name << ": " << why;
                EXPECT_EQ(s.samples, c.samples) << name;
            }
        }
    }
}

// A finished file (sox's, its RIFF size ending with the data) cut short is
// refused, in a file and through a pipe, not read as a shorter recording.
TEST(WavFile, AFinishedFileCutShortIsRefused) {
    tamor_test::TempDir dir;
    const std::string whole = dir.file("whole.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + whole + "' synth 0.5 sine 440").c_str()),
              0);
    const std::vector<unsigned char> bytes = tamor_test::ReadFileBytes(whole);
    ASSERT_EQ(bytes.size(), 44u + 8000u);  // 4000 samples after the plain header
    // case, bytes kept, whether a LIST chunk follows the cut with the RIFF
    // size made to end with it (an editor that saved a damaged file), the
    // RIFF size put in its head (-1: as it is; a writer that filled in only
    // the data size left 0 or the 36 of an empty file)
    const struct {
        const char* name;
        std::size_t keep;
        bool listAfter;
        long riff;
    } cases[] = {{"60 % of the data", 44 + 4800, false, -1},
                 {"inside a sample", 44 + 7999, false, -1},
                 {"no data", 44, false, -1},
                 {"60 % of the data, a LIST chunk after", 44 + 4800, true, -1},
                 {"no data, a LIST chunk after", 44, true, -1},
                 {"50 % of the data, RIFF size 0", 44 + 4000, false, 0},
                 {"50 % of the data, RIFF size 36", 44 + 4000, false, 36},
                 {"inside a sample, RIFF size 36", 44 + 7999, false, 36}};
    auto putRiff = [](std::vector<unsigned char>* b, uint32_t riff) {
        for (int k = 0; k < 4; ++k) (*b)[4 + k] = static_cast<unsigned char>(riff >> (8 * k));
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + c.keep);
        if (c.listAfter) {
            const unsigned char list[] = {'L', 'I', 'S', 'T', 12,  0,   0, 0, 'I', 'N',
                                          'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0,   0};
            cut.insert(cut.end(), std::begin(list), std::end(list));
            putRiff(&cut, static_cast<uint32_t>(cut.size() - 8));
        }
        if (c.riff >= 0) putRiff(&cut, static_cast<uint32_t>(c.riff));
        tamor_test::WriteFileBytes(dir.file("cut.wav"), cut);
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            const bool ok = LoadFileOrPipe(dir.file("cut.wav"), pipe, &s, &why);
            const std::string name = std::string(c.name) + (pipe ? ", pipe" : ", file");
            EXPECT_FALSE(ok) << name << ": " << s.samples.size() << " samples read";
            EXPECT_NE(why.find("truncated WAV file"), std::string::npos) << name << ": " << why;
        }
    }
    // Whole, every sample is read, whatever the RIFF size.
    for (const uint32_t riff : {0u, 36u, 8036u}) {
        std::vector<unsigned char> b = bytes;
        putRiff(&b, riff);
        tamor_test::WriteFileBytes(dir.file("whole-riff.wav"), b);
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            ASSERT_TRUE(LoadFileOrPipe(dir.file("whole-riff.wav"), pipe, &s, &why)) << riff << ": " << why;
            EXPECT_EQ(s.samples.size(), 4000u) << riff << (pipe ? ", pipe" : ", file");
        }
    }
}

// A recorder writes its header with the sizes 0 and fills them in when it
// stops: killed before that, its samples follow a data size of 0. Such a
// recording is refused as cut, from a file and through a pipe, not read as
// silence; a header of 0 samples with nothing after it, or with tags after
// it, is an empty recording.
TEST(WavFile, ARecordingWhoseHeaderWasNeverFilledInIsRefused) {
    tamor_test::TempDir dir;
    const std::string whole = dir.file("whole.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + whole + "' synth 0.5 sine 440").c_str()),
              0);
    const std::vector<unsigned char> bytes = tamor_test::ReadFileBytes(whole);
    ASSERT_EQ(bytes.size(), 44u + 8000u);
    const std::vector<unsigned char> list = {'L', 'I', 'S', 'T', 12,  0,   0, 0, 'I', 'N',
                                             'F', 'O', 'I', 'S', 'F', 'T', 0, 0, 0,   0};
    // case, bytes kept after the 44-byte header, a LIST chunk put after
    // them, the RIFF size, whether it is refused as cut (else: 0 samples)
    const struct {
        const char* name;
        std::size_t samplesKept;
        bool listAfter;
        uint32_t riff;
        bool refused;
    } cases[] = {{"killed after 4000 samples", 8000, false, 0, true},
                 {"killed after 4000 samples, RIFF size 36", 8000, false, 36, true},
                 {"killed after one sample", 2, false, 0, true},
                 {"killed after half a sample", 1, false, 0, true},
                 {"no sample", 0, false, 36, false},
                 {"no sample, a LIST chunk after", 0, true, 56, false}};
    for (const auto& c : cases) {
        std::vector<unsigned char> b(bytes.begin(), bytes.begin() + 44 + static_cast<std::ptrdiff_t>(c.samplesKept));
        if (c.listAfter) b.insert(b.end(), list.begin(), list.end());
        for (int k = 0; k < 4; ++k) {
            b[4 + k] = static_cast<unsigned char>(c.riff >> (8 * k));
            b[40 + k] = 0;  // the data size never filled in
        }
        tamor_test::WriteFileBytes(dir.file("killed.wav"), b);
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            const bool ok = LoadFileOrPipe(dir.file("killed.wav"), pipe, &s, &why);
            const std::string name = std::string(c.name) + (pipe ? ", pipe" : ", file");
            if (c.refused) {
                EXPECT_FALSE(ok) << name << ": " << s.samples.size() << " samples read";
                EXPECT_NE(why.find("truncated WAV file"), std::string::npos) << name << ": " << why;
            } else {
                ASSERT_TRUE(ok) << name << ": " << why;
                EXPECT_EQ(s.samples.size(), 0u) << name;
            }
        }
    }
}

// A finished file whose tags (a LIST chunk) follow its samples, its RIFF
// size counting them, cut in transfer: one that lost samples is refused as
// cut, from a file and through a pipe; one that lost only tags keeps all
// its samples.
TEST(WavFile, AFinishedFileWithTagsAfterItsSamplesCutShortIsRefused) {
    tamor_test::TempDir dir;
    const std::string whole = dir.file("whole.wav");
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 -e signed-integer '" + whole + "' synth 0.5 sine 440").c_str()),
              0);
    std::vector<unsigned char> tagged = tamor_test::ReadFileBytes(whole);
    ASSERT_EQ(tagged.size(), 44u + 8000u);
    const unsigned char list[] = {'L', 'I', 'S', 'T', 16, 0, 0, 0, 'I', 'N', 'F', 'O',
                                  'I', 'S', 'F', 'T', 4,  0, 0, 0, 'a', 'b', 'c', 0};
    tagged.insert(tagged.end(), std::begin(list), std::end(list));
    const uint32_t riff = static_cast<uint32_t>(tagged.size() - 8);
    for (int k = 0; k < 4; ++k) tagged[4 + k] = static_cast<unsigned char>(riff >> (8 * k));
    // case, bytes kept, the samples read (0: refused as cut)
    const struct {
        const char* name;
        std::size_t keep;
        std::size_t samples;
    } cases[] = {{"whole", tagged.size(), 4000},
                 {"60 % of the data", 44 + 4800, 0},
                 {"inside a sample", 44 + 7999, 0},
                 {"the data and half the tags", 44 + 8000 + 12, 4000},
                 {"the data without its tags", 44 + 8000, 4000}};
    for (const auto& c : cases) {
        tamor_test::WriteFileBytes(dir.file("cut.wav"),
                                   std::vector<unsigned char>(tagged.begin(), tagged.begin() + c.keep));
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            const bool ok = LoadFileOrPipe(dir.file("cut.wav"), pipe, &s, &why);
            const std::string name = std::string(c.name) + (pipe ? ", pipe" : ", file");
            if (c.samples == 0) {
                EXPECT_FALSE(ok) << name << ": " << s.samples.size() << " samples read";
                EXPECT_NE(why.find("truncated WAV file"), std::string::npos) << name << ": " << why;
            } else {
                ASSERT_TRUE(ok) << name << ": " << why;
                EXPECT_EQ(s.samples.size(), c.samples) << name;
            }
        }
    }
}

// A chunk of the given tag and size put in front of the others (at `at`),
// with the pad byte of an odd size or without it.
std::vector<unsigned char> WithChunkFirst(std::vector<unsigned char> b, const char* tag, uint32_t size, bool pad = true,
                                          std::size_t at = 12) {
    std::vector<unsigned char> chunk(tag, tag + 4);
    for (int k = 0; k < 4; ++k) chunk.push_back(static_cast<unsigned char>(size >> (8 * k)));
    chunk.resize(8 + size, 0x5a);
    if (pad && size % 2) chunk.push_back(0);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return b;
}

// The format chunk (bytes 24 to 48 of WavBytes) twice.
std::vector<unsigned char> TwoFormats(std::vector<unsigned char> b) {
    const std::vector<unsigned char> fmt(b.begin() + 24, b.begin() + 48);
    b.insert(b.begin() + 48, fmt.begin(), fmt.end());
    return b;
}

// Chunks of any size before the samples are skipped, in a file and in a
// pipe; a pipe is read to its end; a second format chunk is refused.
TEST(WavFile, ChunksOfAnySizeAndPipesAreRead) {
    tamor_test::TempDir dir;
    const std::vector<int16_t> three = {1, -2, 3};
    // case, bytes, the samples read (none: refused, with the reason)
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        std::vector<int16_t> samples;
        const char* why;
    } cases[] = {
        {"70 KB chunk first", WithChunkFirst(WavBytes(1, 1, 8000, 16, three), "LIST", 70000), three, nullptr},
        {"1 MB odd chunk first", WithChunkFirst(WavBytes(1, 1, 8000, 16, three), "junk", 1000001), three, nullptr},
        {"open size", WithChunkFirst(WavBytes(1, 1, 8000, 16, three, 0xffffffffL), "LIST", 100000), three, nullptr},
        {"odd chunk first without its pad", WithChunkFirst(WavBytes(1, 1, 8000, 16, three), "junk", 7, false), three,
         nullptr},
        // after the format chunk, before the samples (bytes 24 to 48 of WavBytes)
        {"odd chunk before the data without its pad",
         WithChunkFirst(WavBytes(1, 1, 8000, 16, three), "junk", 1001, false, 48), three, nullptr},
        {"odd chunk before the data with its pad",
         WithChunkFirst(WavBytes(1, 1, 8000, 16, three), "junk", 1001, true, 48), three, nullptr},
        {"two format chunks", TwoFormats(WavBytes(1, 1, 8000, 16, three)), {}, "two format chunks"},
    };
    for (const Case& c : cases) {
        tamor_test::WriteFileBytes(dir.file("s.wav"), c.bytes);
        for (const bool pipe : {false, true}) {
            PcmSound s;
            std::string why;
            const bool ok = LoadFileOrPipe(dir.file("s.wav"), pipe, &s, &why);
            const std::string name = std::string(c.name) + (pipe ? ", pipe" : ", file");
            if (c.why) {
                EXPECT_FALSE(ok) << name;
                EXPECT_NE(why.find(c.why), std::string::npos) << name << ": " << why;
                continue;
            }
            ASSERT_TRUE(ok) << name << ": " << why;
            EXPECT_EQ(s.samples, c.samples) << name;
        }
    }
}

// Sine of f Hz at amplitude a, n frames of rate, on every channel.
std::vector<int16_t> WavTone(double f, double a, int rate, int channels, int n) {
    std::vector<int16_t> v;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
            v.push_back(static_cast<int16_t>(std::lround(a * std::sin(2 * M_PI * f * i / rate))));
    return v;
}

// Root mean square of the middle half (away from the filter's edges).
double MidRms(const std::vector<int16_t>& v) {
    double sum = 0;
    const std::size_t from = v.size() / 4, to = v.size() * 3 / 4;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST(WavFile, RecordingsOfOtherRatesReadAsMonoWithoutFoldedTones) {
    tamor_test::TempDir dir;
    // rate, channels, tone (Hz), the tone's level after conversion to 8 kHz
    // (a tone above 4 kHz must not fold back into the band)
    struct Case {
        int rate, channels;
        double hz, rms;
    } cases[] = {
        {16000, 2, 1000, 7071}, {44100, 1, 1000, 7071}, {44100, 2, 1000, 7071},
        {16000, 1, 5000, 0},    {44100, 2, 6000, 0},    {8000, 1, 1000, 7071},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("t.wav");
        const int frames = c.rate;  // one second
        const std::vector<int16_t> tone = WavTone(c.hz, 10000, c.rate, c.channels, frames);
        WavWriter w;
        ASSERT_TRUE(w.Open(path, c.rate, c.channels, nullptr));
        w.Write(tone.data(), tone.size());
        ASSERT_TRUE(w.Close(nullptr));
        // Read in blocks of 1024 as the recogniser takes them.
        tamor_platform::WavMonoReader r;
        std::string why;
        ASSERT_TRUE(r.Open(path, 8000, &why)) << why;
        std::vector<int16_t> all, block;
        do {
            ASSERT_TRUE(r.Read(1024, &block, &why)) << why;
            all.insert(all.end(), block.begin(), block.end());
        } while (!block.empty());
        EXPECT_EQ(all.size(), 8000u) << c.rate << " Hz " << c.hz;
        EXPECT_NEAR(MidRms(all), c.rms, 80) << c.rate << " Hz, " << c.channels << " channels, tone " << c.hz;
        // The whole sound converted at once gives the same samples.
        PcmSound s;
        ASSERT_TRUE(LoadWavFile(path, &s, &why));
        EXPECT_EQ(s.ToMono(8000).samples, all) << c.rate << " Hz " << c.hz;
        // And again from the start.
        ASSERT_TRUE(r.Rewind(&why));
        ASSERT_TRUE(r.Read(1024, &block, &why));
        EXPECT_EQ(std::vector<int16_t>(all.begin(), all.begin() + 1024), block);
    }
}

}  // namespace
