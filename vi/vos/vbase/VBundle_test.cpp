/*
 * Exercises the bundle through its public methods: typed storing and reading, deep copying, and
 * the way through JSON text and back. Literals enter as UTF-16 strings, and results are turned
 * into UTF-8 before they are compared, so a failure prints readable text. Each test builds its own
 * bundles; what they share is the base library, which the fixture starts before each test because
 * the text conversions need its code-page tables.
 */
#include "vi/vos/vbase/VBundle.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"

namespace {

using namespace _tamor_vi;

CVString S(const char16_t* s) { return CVString(reinterpret_cast<const unsigned short*>(s)); }

// Converts in two passes: a null buffer measures, then exactly that many bytes are filled, with no
// terminator. U+4F60 measures 3, for example. An empty string measures 0 and skips the second
// pass.
std::string ToUtf8(const CVString& s) {
    int n = CVCMMap::StringToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) CVCMMap::StringToUtf8(s, reinterpret_cast<unsigned char*>(&out[0]), n);
    return out;
}

std::vector<std::string> Keys(const CVBundle& b) {
    CVArray<CVString, CVString&> keys;
    b.GetKeys(keys);
    std::vector<std::string> out;
    for (int i = 0; i < keys.GetSize(); ++i) out.push_back(ToUtf8(keys[i]));
    return out;
}

// Uses EXPECT because ASSERT can only be used in a function returning void. When writing fails,
// the caller compares against an empty string and fails as well.
std::string Serialized(const CVBundle& b) {
    CVString out;
    EXPECT_EQ(b.SerializeToString(out), 1);
    return ToUtf8(out);
}

class CVBundleTest : public ::testing::Test {
protected:
    // A fatal failure here makes the framework skip the test body, so no test runs without the
    // library. It runs before every test, so repeated starts in one process must also return 1.
    void SetUp() override { ASSERT_EQ(VOSInit(), 1); }
};

TEST_F(CVBundleTest, TypedValues) {
    CVBundle b;
    b.SetInt(S(u"i"), 7);
    b.SetDouble(S(u"d"), -2.7);
    b.SetFloat(S(u"f"), 0.5f);
    b.SetBool(S(u"flag"), 5);  // kept as given
    b.SetString(S(u"s"), S(u"\u4f60\u597d"));
    EXPECT_DOUBLE_EQ(b.GetDouble(S(u"i")), 7.0);
    // Truncation goes toward zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(b.GetInt(S(u"d")), -2);
    EXPECT_FLOAT_EQ(b.GetFloat(S(u"f")), 0.5f);
    EXPECT_EQ(b.GetBool(S(u"flag")), 5);
    ASSERT_NE(b.GetString(S(u"s")), nullptr);
    EXPECT_EQ(*b.GetString(S(u"s")), S(u"\u4f60\u597d"));

    // Missing keys and other types read as 0 or null.
    EXPECT_EQ(b.GetInt(S(u"missing")), 0);
    EXPECT_EQ(b.GetString(S(u"missing")), nullptr);
    EXPECT_EQ(b.GetInt(S(u"s")), 0);
    // Booleans and numbers are separate types: the stored number 7 is not converted to a true
    // value.
    EXPECT_EQ(b.GetBool(S(u"i")), 0);
    EXPECT_EQ(b.GetString(S(u"i")), nullptr);
    EXPECT_EQ(b.GetBundle(S(u"s")), nullptr);
    EXPECT_EQ(b.GetDoubleArray(S(u"i")), nullptr);
    EXPECT_EQ(b.GetBundleArray(S(u"i")), nullptr);

    // Numbers beyond int are clamped, not undefined.
    b.SetDouble(S(u"big"), 1e300);
    b.SetDouble(S(u"small"), -1e300);
    EXPECT_EQ(b.GetInt(S(u"big")), INT_MAX);
    EXPECT_EQ(b.GetInt(S(u"small")), INT_MIN);

    // Setting replaces, whatever the old type.
    b.SetString(S(u"i"), S(u"now text"));
    EXPECT_EQ(b.GetInt(S(u"i")), 0);
    EXPECT_EQ(*b.GetString(S(u"i")), S(u"now text"));
}

TEST_F(CVBundleTest, KeysRemoveAndClear) {
    CVBundle b;
    // Storing accepts the empty key, whereas reading JSON drops a member with an empty name.
    b.SetInt(CVString(), 1);  // the empty key is a key
    b.SetInt(S(u"b"), 2);
    b.SetInt(S(u"a"), 3);
    EXPECT_EQ(b.ContainsKey(CVString()), 1);
    EXPECT_EQ(b.GetInt(CVString()), 1);
    // Map order: bucket of the key hash ('a' 97 % 17 = 12, 'b' 13), not insertion order.
    EXPECT_EQ(Keys(b), (std::vector<std::string>{"", "a", "b"}));
    b.Remove(S(u"a"));
    // Removing an absent key changes nothing, so the count below is still 2: the empty key and
    // "b".
    b.Remove(S(u"nothing"));
    EXPECT_EQ(b.ContainsKey(S(u"a")), 0);
    EXPECT_EQ(b.GetCount(), 2);
    b.Clear();
    EXPECT_EQ(b.GetCount(), 0);
    EXPECT_TRUE(Keys(b).empty());
}

TEST_F(CVBundleTest, CopiesAreDeep) {
    CVBundle inner;
    inner.SetString(S(u"name"), S(u"inner"));
    CVBundle b;
    b.SetBundle(S(u"child"), inner);
    CVArray<CVBundle, CVBundle&> arr;
    arr.Add(inner);
    arr.Add(inner);
    b.SetBundleArray(S(u"list"), arr);
    // The sources change after they were stored; a bundle that kept references would now show
    // "changed" or an empty list.
    inner.SetString(S(u"name"), S(u"changed"));
    arr.RemoveAll();
    EXPECT_EQ(*b.GetBundle(S(u"child"))->GetString(S(u"name")), S(u"inner"));
    ASSERT_EQ(b.GetBundleArray(S(u"list"))->GetSize(), 2);

    CVBundle copy;
    copy.SetInt(S(u"old"), 1);
    copy = b;
    EXPECT_EQ(copy.ContainsKey(S(u"old")), 0);
    // Emptying the source first means that values shared between the two bundles would already be
    // freed when the copy is read.
    b.Clear();
    ASSERT_NE(copy.GetBundle(S(u"child")), nullptr);
    EXPECT_EQ(*copy.GetBundle(S(u"child"))->GetString(S(u"name")), S(u"inner"));
    EXPECT_EQ(*(*copy.GetBundleArray(S(u"list")))[1].GetString(S(u"name")), S(u"inner"));

    // The reference names the same object, so the assignment has itself as source. Clearing the
    // target before copying would lose both "child" and "list".
    const CVBundle& same = copy;
    copy = same;  // self-assignment keeps everything
    EXPECT_EQ(copy.GetCount(), 2);
    // Storing a bundle into itself, or a string under its own key.
    copy.SetBundle(S(u"self"), copy);
    // The stored bundle is a snapshot of its parent, so it must still hold the "child" the parent
    // had when it was passed in.
    EXPECT_NE(copy.GetBundle(S(u"self"))->GetBundle(S(u"child")), nullptr);
    copy.SetString(S(u"s"), S(u"x"));
    // The argument points into the very value being replaced, so the new copy must be made before
    // the old one is freed.
    copy.SetString(S(u"s"), *copy.GetString(S(u"s")));
    EXPECT_EQ(*copy.GetString(S(u"s")), S(u"x"));
    CVBundle constructed(copy);
    EXPECT_EQ(constructed.GetCount(), copy.GetCount());
}

TEST_F(CVBundleTest, ReadingJsonKeepsWhatFitsAndDropsTheRest) {
    CVBundle b;
    b.SetInt(S(u"before"), 9);
    // In a raw literal the backslashes reach the JSON parser untouched, so the escapes are decoded
    // there and not by the compiler.
    const char* json = R"({
        "keep": 1, "t": true, "f": false, "text": "x\"y\\z", "esc": "\u4f60",
        "nums": [1, 2.5], "strs": ["p", "q"], "objs": [{"k": 1}, {"k": 2}], "nested": {"z": true},
        "empty": [], "bools": [true, 1], "mixed": [1, "x"], "arrays": [[1]], "objsThenNum": [{"k": 1}, 2],
        "": 5, "nothing": null, "dup": 1, "dup": 2, "huge": 1e999, "hugeNums": [1, -1e999] })";
    ASSERT_EQ(b.InitWithString(CVString(json)), 1);
    EXPECT_EQ(b.GetInt(S(u"before")), 9);  // untouched by the text
    EXPECT_EQ(b.GetInt(S(u"keep")), 1);
    EXPECT_EQ(b.GetBool(S(u"t")), 1);
    // A stored false reads as 0, just like a missing key, so only the presence check tells them
    // apart.
    EXPECT_EQ(b.ContainsKey(S(u"f")), 1);
    EXPECT_EQ(b.GetBool(S(u"f")), 0);
    EXPECT_EQ(*b.GetString(S(u"text")), S(u"x\"y\\z"));
    EXPECT_EQ(*b.GetString(S(u"esc")), S(u"\u4f60"));
    const auto* nums = b.GetDoubleArray(S(u"nums"));
    ASSERT_NE(nums, nullptr);
    ASSERT_EQ(nums->GetSize(), 2);
    EXPECT_DOUBLE_EQ((*nums)[1], 2.5);
    // The class has no getter for string arrays, so only the key's presence can be checked here.
    EXPECT_EQ(b.ContainsKey(S(u"strs")), 1);
    const auto* objs = b.GetBundleArray(S(u"objs"));
    ASSERT_NE(objs, nullptr);
    ASSERT_EQ(objs->GetSize(), 2);
    EXPECT_EQ((*objs)[1].GetInt(S(u"k")), 2);
    EXPECT_EQ(b.GetBundle(S(u"nested"))->GetBool(S(u"z")), 1);
    EXPECT_EQ(b.GetInt(S(u"dup")), 2);  // the later one
    // Numbers beyond the double range would come back as null when written.
    for (const char16_t* dropped :
         {u"empty", u"bools", u"mixed", u"arrays", u"objsThenNum", u"", u"nothing", u"huge", u"hugeNums"})
        EXPECT_EQ(b.ContainsKey(S(dropped)), 0);
}

TEST_F(CVBundleTest, TextThatIsNoObjectIsRefused) {
    CVBundle b;
    b.SetInt(S(u"kept"), 1);
    // In turn: an array at the top, an object cut short, no text, a bare number and a bare string.
    // Each must fail without disturbing the key already held.
    for (const char* text : {"[{\"a\": 1}]", "{\"a\": ", "", "42", "\"s\""}) {
        EXPECT_EQ(b.InitWithString(CVString(text)), 0) << text;
        EXPECT_EQ(b.GetCount(), 1) << text;
    }
    EXPECT_EQ(b.InitWithJson(nullptr), 0);
}

TEST_F(CVBundleTest, GbkTextRoundTrip) {
    // U+4E57 is 81 5C in GBK: its trail byte is the backslash.
    const CVString tricky = S(u"\u4e57\u5ba2 \u4f60\u597d \"q\" \\ end");
    CVBundle b;
    b.SetString(S(u"\u540d\u79f0"), tricky);
    b.SetDouble(S(u"lon"), 116.397128);
    b.SetBool(S(u"on"), 1);
    CVBundle sub;
    sub.SetString(S(u"\u4e57"), S(u"\u4e57"));
    CVArray<CVBundle, CVBundle&> arr;
    arr.Add(sub);
    b.SetBundleArray(S(u"list"), arr);
    b.SetBundle(S(u"sub"), sub);

    CVString text;
    ASSERT_EQ(b.SerializeToString(text), 1);
    // Written as the characters themselves, the backslash of "\\" escaped once.
    std::string utf8 = ToUtf8(text);
    // These are the UTF-8 bytes of U+4E57 and U+5BA2. Escaping the GBK bytes one by one would
    // double the 5C trail byte and break the first character.
    EXPECT_NE(utf8.find("\xE4\xB9\x97\xE5\xAE\xA2 "), std::string::npos) << utf8;
    EXPECT_NE(utf8.find("\\\"q\\\" \\\\ end"), std::string::npos) << utf8;

    CVBundle back;
    ASSERT_EQ(back.InitWithString(text), 1);
    ASSERT_NE(back.GetString(S(u"\u540d\u79f0")), nullptr);
    EXPECT_EQ(*back.GetString(S(u"\u540d\u79f0")), tricky);
    EXPECT_DOUBLE_EQ(back.GetDouble(S(u"lon")), 116.397128);
    EXPECT_EQ(back.GetBool(S(u"on")), 1);
    EXPECT_EQ(*(*back.GetBundleArray(S(u"list")))[0].GetString(S(u"\u4e57")), S(u"\u4e57"));
    EXPECT_EQ(*back.GetBundle(S(u"sub"))->GetString(S(u"\u4e57")), S(u"\u4e57"));
    CVString again;
    ASSERT_EQ(back.SerializeToString(again), 1);
    // Exact equality also needs equal key order. Keys sharing a bucket would swap places on each
    // round trip, since the newer one is listed first.
    EXPECT_EQ(again, text);

    // Characters GBK cannot hold are dropped, as in any GBK text.
    CVBundle nbsp;
    nbsp.SetString(S(u"k"), S(u"a\u00a0b"));
    EXPECT_EQ(Serialized(nbsp), "{\n\t\"k\":\t\"ab\"\n}");
}

TEST_F(CVBundleTest, WritesTheFormattedFormInMapOrder) {
    CVBundle b;
    b.SetInt(S(u"b"), 1);
    b.SetDouble(S(u"a"), 2.5);
    EXPECT_EQ(Serialized(b), "{\n\t\"a\":\t2.5,\n\t\"b\":\t1\n}");

    // 'a' and 'r' share a bucket: the newer key comes first.
    CVBundle ar, ra;
    // The code of 'r' is 114, and 114 % 17 = 12, the same bucket as 'a' (97 % 17 = 12).
    ar.SetInt(S(u"a"), 1);
    ar.SetInt(S(u"r"), 2);
    ra.SetInt(S(u"r"), 2);
    ra.SetInt(S(u"a"), 1);
    EXPECT_EQ(Serialized(ar), "{\n\t\"r\":\t2,\n\t\"a\":\t1\n}");
    EXPECT_EQ(Serialized(ra), "{\n\t\"a\":\t1,\n\t\"r\":\t2\n}");

    // Arrays that only JSON can make are written back.
    CVBundle arrays;
    ASSERT_EQ(arrays.InitWithString(CVString(R"({"n": [1, 2], "s": ["x"], "t": true, "f": false})")), 1);
    // The order follows the buckets: 'f' 102 % 17 = 0, 'n' 110 % 17 = 8, 's' 115 % 17 = 13, 't'
    // 116 % 17 = 14.
    EXPECT_EQ(Serialized(arrays), "{\n\t\"f\":\tfalse,\n\t\"n\":\t[1, 2],\n\t\"s\":\t[\"x\"],\n\t\"t\":\ttrue\n}");
    CVBundle empty;
    EXPECT_EQ(Serialized(empty), "{\n}");
}

TEST_F(CVBundleTest, AnEmptyArrayAnywhereLeavesTheOutputUnchanged) {
    CVArray<CVBundle, CVBundle&> none;
    CVBundle b;
    // Storing an empty array is accepted; it is writing that refuses it.
    b.SetBundleArray(S(u"none"), none);
    CVString out("unchanged");
    EXPECT_EQ(b.SerializeToString(out), 0);
    EXPECT_EQ(out, CVString("unchanged"));

    CVBundle parent;
    parent.SetInt(S(u"x"), 1);
    parent.SetBundle(S(u"child"), b);  // the child's failure is the parent's
    EXPECT_EQ(parent.SerializeToString(out), 0);
    EXPECT_EQ(out, CVString("unchanged"));
}

TEST_F(CVBundleTest, ANumberThatIsNotFiniteIsNotWritten) {
    // JSON has no notation for infinities or NaN, so the whole write fails instead of altering the
    // value.
    for (double bad : {HUGE_VAL, -HUGE_VAL, std::nan("")}) {
        CVBundle b;
        b.SetDouble(S(u"d"), bad);
        CVString out("unchanged");
        EXPECT_EQ(b.SerializeToString(out), 0) << bad;
        EXPECT_EQ(out, CVString("unchanged"));
    }
}

TEST_F(CVBundleTest, JsonNodesWithGbkBytes) {
    cJSON* root = cJSON_CreateObject();
    // The node holds raw GBK bytes, C4 E3 for the name and BA C3 for the text, because this entry
    // point expects GBK and not UTF-8.
    cJSON_AddStringToObject(root, "\xC4\xE3", "\xBA\xC3");  // U+4F60 -> U+597D
    cJSON_AddNumberToObject(root, "n", 3);
    CVBundle b;
    EXPECT_EQ(b.InitWithJson(root), 1);
    ASSERT_NE(b.GetString(S(u"\u4f60")), nullptr);
    EXPECT_EQ(*b.GetString(S(u"\u4f60")), S(u"\u597d"));
    EXPECT_EQ(b.GetInt(S(u"n")), 3);
    cJSON* array = cJSON_CreateArray();
    EXPECT_EQ(b.InitWithJson(array), 0);
    // Reading takes a const node and leaves its ownership here, so the test deletes both trees
    // itself.
    cJSON_Delete(array);
    cJSON_Delete(root);
}

}  // namespace
