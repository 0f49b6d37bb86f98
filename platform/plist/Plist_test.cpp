/*
 * Checks reading, writing and refusing property lists, partly through files in a temporary folder
 * and partly on bytes in memory, and then how the kinds convert to numbers. Values are built in
 * code, written or turned into binary, read back and compared as a whole. The damaged inputs are
 * made by changing a good binary list or by laying out bytes by hand. Output variables often start
 * with old content, so that a refusal must be seen to clear them. The tests share helpers but no
 * state, so their order doesn't matter.
 */
#include "platform/plist/Plist.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/TempDir.h"

namespace {

using tamor_platform::LoadPlist;
using tamor_platform::LoadPlistStrings;
using tamor_platform::ParsePlist;
using tamor_platform::ParsePlistStrings;
using tamor_platform::PlistValue;
using tamor_platform::WritePlistXml;
using Dict = std::map<std::string, std::string>;

// The body goes in unescaped, so it must already be valid markup. It is a std::string so that a
// zero byte in it survives.
std::string Xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A value of every kind the files hold, nested.
PlistValue EveryKind() {
    // Copied into the result twice, inside the list and directly under the root, so a dictionary
    // is tested at two depths.
    PlistValue::Dictionary sub{{"x", "y"}, {"n", PlistValue::Integer(7)}};
    // The values must survive a round trip exactly, because they are compared with ==: 0.5 has an
    // exact double and the date is in whole seconds. 2^40 doesn't fit in 32 bits, and the three
    // data bytes start with a zero, hence the explicit length.
    return PlistValue(PlistValue::Dictionary{
        {"text", "叮 前方 <&>"},
        {"empty", ""},
        {"negative", PlistValue::Integer(-12)},
        {"big", PlistValue::Integer(int64_t{1} << 40)},
        {"half", PlistValue::Real(0.5)},
        {"yes", PlistValue::Boolean(true)},
        {"no", PlistValue::Boolean(false)},
        {"when", PlistValue::Date(1700000000)},
        {"bytes", PlistValue::Data(std::string("\0\1\xff", 3))},
        {"list", PlistValue(PlistValue::Array{"a", PlistValue::Integer(1), PlistValue(sub)})},
        {"sub", PlistValue(sub)},
    });
}

// libplist's own binary writer: an independent maker of the binary form.
std::string ToBinary(const PlistValue& v) {
    // Goes through our own XML writer first, so opaque objects in v are already gone from the
    // binary form.
    const std::string xml = tamor_platform::PlistToXml(v);
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bin = nullptr;
    uint32_t size = 0;
    plist_to_bin(root, &bin, &size);
    plist_free(root);
    // The size is passed because binary lists contain zero bytes, at which a plain C string would
    // end. The buffer belongs to the caller and is freed once copied.
    std::string out(bin, size);
    free(bin);
    return out;
}

TEST(Plist, EveryKindComesBackFromXmlAndBinary) {
    tamor_test::TempDir dir;
    const PlistValue v = EveryKind();
    std::string why;
    ASSERT_TRUE(WritePlistXml(dir.file("s.plist"), v, &why)) << why;
    PlistValue back;
    ASSERT_TRUE(LoadPlist(dir.file("s.plist"), &back, &why)) << why;
    EXPECT_EQ(back, v);
    // The text is a plain XML property list with its kinds spelt out.
    const std::string text = tamor_test::ReadFileText(dir.file("s.plist"));
    // The round trip alone would also pass if writer and reader shared the same mistake, so the
    // text itself is looked at too.
    EXPECT_NE(text.find("<integer>-12</integer>"), std::string::npos) << text;
    EXPECT_NE(text.find("<real>0.5</real>"), std::string::npos) << text;
    EXPECT_NE(text.find("<true/>"), std::string::npos) << text;
    EXPECT_NE(text.find("&lt;&amp;&gt;"), std::string::npos) << text;

    const std::string bin = ToBinary(v);
    // Makes sure the next step really reads the binary form and not XML again.
    ASSERT_EQ(bin.compare(0, 8, "bplist00"), 0);
    ASSERT_TRUE(ParsePlist(bin.data(), bin.size(), &back, &why)) << why;
    EXPECT_EQ(back, v);
}

TEST(Plist, OpaqueObjectsStayOutOfFiles) {
    tamor_test::TempDir dir;
    struct Item {
        int id;
    };
    // One object sits directly in the dictionary and one in a nested array, so leaving out only
    // the top level would not be enough.
    PlistValue v(PlistValue::Dictionary{
        {"q_pick_item_id", PlistValue::Object(Item{3})},
        {"kept", "k"},
        {"list", PlistValue(PlistValue::Array{PlistValue::Object(Item{4}), "x"})},
    });
    ASSERT_TRUE(WritePlistXml(dir.file("m.plist"), v));
    PlistValue back;
    ASSERT_TRUE(LoadPlist(dir.file("m.plist"), &back));
    // Compared with a value written out by hand, since v holds objects and equals nothing. The
    // list shrinks from two elements to one, with "x" now first.
    EXPECT_EQ(back, PlistValue(PlistValue::Dictionary{{"kept", "k"}, {"list", PlistValue(PlistValue::Array{"x"})}}));
}

TEST(Plist, AWriteReplacesTheWholeFileOrNothing) {
    tamor_test::TempDir dir;
    const std::string path = dir.file("w.plist");
    ASSERT_TRUE(WritePlistXml(path, PlistValue(PlistValue::Dictionary{{"a", "1"}})));
    // The second dictionary has another key, so a merge with the old file would show up as an
    // extra "a".
    ASSERT_TRUE(WritePlistXml(path, PlistValue(PlistValue::Dictionary{{"b", "2"}})));
    PlistValue back;
    ASSERT_TRUE(LoadPlist(path, &back));
    EXPECT_EQ(back, PlistValue(PlistValue::Dictionary{{"b", "2"}}));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the owner may read and write the file, and this must hold for a file that has replaced
    // an earlier one.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that can't take the temporary file: the old file stays and
    // no temporary file is left.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    std::string why;
    const bool wrote = WritePlistXml(path, PlistValue(PlistValue::Dictionary{{"c", "3"}}), &why);
    // Write permission is given back before any check, so that a failing check can't leave the
    // folder locked.
    chmod(dir.path().c_str(), 0700);
    if (geteuid() != 0) {  // root writes anyway
        EXPECT_FALSE(wrote);
        // rfind with start 0 can match only at the very beginning, so this asks that the reason
        // starts with the path.
        EXPECT_EQ(why.rfind(path, 0), 0u) << why;
        ASSERT_TRUE(LoadPlist(path, &back));
        EXPECT_EQ(back, PlistValue(PlistValue::Dictionary{{"b", "2"}}));
    }
    // Counts one file whether the write was refused or, as root, went through; a forgotten
    // temporary file would make it two.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// A store that is a FIFO or a folder is refused at once with its kind, never
// waited on.
TEST(Plist, AFifoOrAFolderIsRefusedWithoutWaiting) {
    tamor_test::TempDir dir;
    const std::string fifo = dir.file("store.plist");
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that simply opened the path would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PlistValue v;
    std::string why;
    EXPECT_FALSE(LoadPlist(fifo, &v, &why));
    EXPECT_EQ(why, fifo + ": a FIFO, not a regular file");
    Dict strings;
    EXPECT_FALSE(LoadPlistStrings(fifo, &strings, &why));
    EXPECT_EQ(why, fifo + ": a FIFO, not a regular file");
    EXPECT_FALSE(LoadPlist(dir.path(), &v, &why));
    EXPECT_EQ(why, dir.path() + ": a folder, not a regular file");
}

TEST(Plist, ScalarsAsTextOthersLeftOut) {
    tamor_test::TempDir dir;
    tamor_test::WriteFileText(dir.file("c.plist"), Xml("<dict>"
                                                       "<key>capKey</key><string>cmn</string>"
                                                       "<key>empty</key><string></string>"
                                                       "<key>n</key><integer>-12</integer>"
                                                       "<key>r</key><real>0.5</real>"
                                                       "<key>yes</key><true/>"
                                                       "<key>list</key><array><string>a</string></array>"
                                                       "<key>sub</key><dict><key>x</key><string>y</string></dict>"
                                                       "<key>voice</key><string>叮 前方</string>"
                                                       "</dict>"));
    Dict d;
    std::string why;
    ASSERT_TRUE(LoadPlistStrings(dir.file("c.plist"), &d, &why)) << why;
    // Eight keys go in and six come out: "list" and "sub" are missing, not present with empty
    // text, while the empty string "empty" stays.
    EXPECT_EQ(
        d, (Dict{{"capKey", "cmn"}, {"empty", ""}, {"n", "-12"}, {"r", "0.5"}, {"yes", "true"}, {"voice", "叮 前方"}}));
}

// A zero byte stops the program inside libplist's XML reader: refused before.
TEST(Plist, ZeroBytesInXmlAreRefused) {
    // The length 45 counts the whole literal including its zero byte; without it the string would
    // end after "b" and the test would check merely cut-off XML.
    const std::string zero = Xml(std::string("<dict><key>a</key><string>b\0c</string></dict>", 45));
    PlistValue v;
    std::string why;
    EXPECT_FALSE(ParsePlist(zero.data(), zero.size(), &v, &why));
    EXPECT_NE(why.find("zero byte"), std::string::npos) << why;
}

TEST(Plist, DamagedBinaryFilesAreRefused) {
    const std::string good = ToBinary(EveryKind());
    const std::size_t n = good.size();
    // Starts from a fresh copy of the good bytes every time, so each case carries one damage only.
    // Places near the end are counted back from n: n - 26 is byte 6 of the 32-byte trailer, the
    // offset size.
    auto patched = [&](std::size_t at, unsigned char byte) {
        std::string s = good;
        s[at] = static_cast<char>(byte);
        return s;
    };
    // what is damaged, the bytes
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut in the trailer", good.substr(0, n - 5)},
        {"only the magic", good.substr(0, 8)},
        {"offset size 0", patched(n - 26, 0)},
        {"reference size 9", patched(n - 25, 9)},
        {"top object beyond the count", patched(n - 9 - 8, 0xFF)},
        {"offset table beyond the file", patched(n - 8 - 1, 0x7F)},
        {"an unknown marker", patched(8, 0x7F)},
        {"version 01", patched(7, '1')},
    };
    for (const auto& c : cases) {
        // Starts with a value, so the null check below proves that a refusal clears it.
        PlistValue v = PlistValue("old");
        std::string why;
        EXPECT_FALSE(ParsePlist(c.bytes.data(), c.bytes.size(), &v, &why)) << c.what;
        EXPECT_TRUE(v.isNull()) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    // Every single byte changed to every bad value in turn never crashes.
    for (std::size_t i = 8; i < n; ++i)
        for (unsigned char b : {0x00, 0x0F, 0x5F, 0xAF, 0xDF, 0xFF}) {
            // The result is ignored, since some changes still leave a readable list, such as
            // another letter in a string. The loop starts at 8 to keep the magic, without which
            // the binary reader would not be reached.
            const std::string s = patched(i, b);
            PlistValue v;
            ParsePlist(s.data(), s.size(), &v);
        }
}

// An array that holds itself, hand-made: refused, not followed forever.
TEST(Plist, ABinaryContainerInsideItselfIsRefused) {
    std::string s = "bplist00";
    s += static_cast<char>(0xA1);  // array of one
    s += static_cast<char>(0x00);  // reference to object 0: itself
    // The table begins at byte 10: eight of magic, the array marker and its one reference.
    const std::size_t table = s.size();
    s += static_cast<char>(8);  // object 0 at offset 8
    // Bytes left at zero count too: 16 to 23 name the top object, here object 0, the array.
    // Numbers are big-endian, so a small one goes in the last byte of its field, as the count in
    // byte 15 and the table's place in byte 31.
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset size
    trailer[7] = 1;   // reference size
    trailer[15] = 1;  // one object
    trailer[31] = static_cast<char>(table);
    s += trailer;
    PlistValue v;
    std::string why;
    EXPECT_FALSE(ParsePlist(s.data(), s.size(), &v, &why));
    EXPECT_NE(why.find("inside itself"), std::string::npos) << why;
}

// The last case is a sound property list and is refused only because its root is an array, which
// has no keys to read strings from.
TEST(Plist, RefusedFiles) {
    tamor_test::TempDir dir;
    // name, content (null: no file), what the reason says
    struct Case {
        const char* name;
        const char* content;
        const char* why;
    } cases[] = {
        {"missing", nullptr, "No such file"},
        {"empty", "", "empty file"},
        {"text", "speed=5\n", "not a property list"},
        {"cut", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><str", "not a property list"},
        {"array", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "no dictionary"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        // Null and "" differ here: null leaves the file missing, while "" creates a file of no
        // bytes, and each has its own reason.
        if (c.content) tamor_test::WriteFileText(path, c.content);
        // The old entry must be gone after the refusal, so a caller can't mistake earlier settings
        // for loaded ones.
        Dict d{{"old", "x"}};
        std::string why;
        EXPECT_FALSE(LoadPlistStrings(path, &d, &why)) << c.name;
        EXPECT_TRUE(d.empty()) << c.name;
        EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        EXPECT_EQ(why.rfind(path, 0), 0u) << c.name << ": " << why;
    }
}

// The reals show truncation toward zero, -2.9 giving -2 and not -3, and 1e300 stopping at the
// largest integer. The text "12" is not parsed: a string counts as 0 and false.
TEST(PlistValue, KindsConvertAsNumbers) {
    // value, integerValue, realValue, booleanValue
    const struct {
        PlistValue v;
        int64_t i;
        double r;
        bool b;
    } cases[] = {
        {PlistValue::Integer(-3), -3, -3, true},
        {PlistValue::Real(2.9), 2, 2.9, true},
        {PlistValue::Real(-2.9), -2, -2.9, true},
        {PlistValue::Real(1e300), INT64_MAX, 1e300, true},
        {PlistValue::Boolean(true), 1, 1, true},
        {PlistValue("12"), 0, 0, false},
        {PlistValue(), 0, 0, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.v.integerValue(), c.i) << PlistValue::TypeName(c.v.type());
        EXPECT_EQ(c.v.realValue(), c.r) << PlistValue::TypeName(c.v.type());
        EXPECT_EQ(c.v.booleanValue(), c.b) << PlistValue::TypeName(c.v.type());
    }
    const PlistValue object = PlistValue::Object(5);
    EXPECT_NE(object, object);  // objects can't be compared
    // The object can still be taken out with its exact type; any_cast to another type would throw.
    EXPECT_EQ(std::any_cast<int>(object.objectValue()), 5);
}

}  // namespace
