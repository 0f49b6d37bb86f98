/*
 * Checks the two string-keyed maps for bucket order, key ownership, exact matching, removal and
 * reuse after removal. StrW turns literals into the zero-terminated units that the maps take as
 * keys, StrP makes small numbers into pointer values, and WalkStrings lists a whole map in
 * iteration order, so one comparison covers both content and order. Each test builds its own map,
 * so no state passes between them.
 */
#include "vi/vos/vbase/VMapStringToPtr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vi/vos/vbase/VMapStringToString.h"

namespace {

using _tamor_vi::CVMapStringToPtr;
using _tamor_vi::CVMapStringToString;
using _tamor_vi::CVString;

// A zero-terminated UTF-16 text from a u"" literal.
class StrW {
public:
    StrW(const char16_t* s) {  // NOLINT: implicit on purpose, for short tests
        for (; *s; ++s) units_.push_back(static_cast<unsigned short>(*s));
        units_.push_back(0);
    }
    // The pointer is good only while this StrW lives. A temporary in a call lasts to the end of
    // the full expression, which is enough because the maps copy their keys.
    operator const unsigned short*() const { return units_.data(); }
    unsigned short* data() { return units_.data(); }

private:
    std::vector<unsigned short> units_;
};

std::u16string U16(const CVString& s) {
    std::u16string r;
    for (int i = 0; i < s.GetLength(); ++i) r.push_back(static_cast<char16_t>(s.GetAt(i)));
    return r;
}

// These pointers are only compared, never dereferenced, so any number will do.
void* StrP(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

std::vector<std::pair<std::u16string, void*>> WalkStrings(const CVMapStringToPtr& m) {
    std::vector<std::pair<std::u16string, void*>> out;
    // GetNextAssoc moves pos on and leaves it null after the last entry; an empty map starts at
    // null and skips the loop.
    for (void* pos = m.GetStartPosition(); pos;) {
        CVString k;
        void* v = nullptr;
        m.GetNextAssoc(pos, k, v);
        out.emplace_back(U16(k), v);
    }
    return out;
}

std::vector<std::pair<std::u16string, std::u16string>> WalkStrings(const CVMapStringToString& m) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (void* pos = m.GetStartPosition(); pos;) {
        CVString k;
        CVString v;
        m.GetNextAssoc(pos, k, v);
        out.emplace_back(U16(k), U16(v));
    }
    return out;
}

// Hash * 33 + unit, mod 17: "ab" -> 3299 mod 17 = 1, "E" -> 69 mod 17 = 1,
// the empty key -> 0, "a" -> 97 mod 17 = 12.
TEST(VMapStringToPtr, BucketsFollowTheStringHash) {
    CVMapStringToPtr m(10);
    m[StrW(u"ab")] = StrP(1);
    m[StrW(u"a")] = StrP(2);
    m[StrW(u"E")] = StrP(3);
    m[nullptr] = StrP(4);
    using Pairs = std::vector<std::pair<std::u16string, void*>>;
    // Bucket 0 comes first, then bucket 1 with "E" ahead of "ab" because the newer entry leads,
    // then bucket 12. Insertion order would have put "ab" first.
    EXPECT_EQ(WalkStrings(m), (Pairs{{u"", StrP(4)}, {u"E", StrP(3)}, {u"ab", StrP(1)}, {u"a", StrP(2)}}));
}

TEST(VMapStringToPtr, KeysAreExactOwnedCopies) {
    CVMapStringToPtr m(10);
    StrW key(u"Road");
    m.SetAt(key, StrP(1));
    key.data()[0] = 'T';  // the map keeps its own copy
    void* out = nullptr;
    EXPECT_EQ(m.Lookup(StrW(u"Road"), out), 1);
    EXPECT_EQ(out, StrP(1));
    // The caller's buffer now reads "Toad"; finding that key would mean the map still pointed into
    // it.
    EXPECT_EQ(m.Lookup(StrW(u"Toad"), out), 0);
    EXPECT_EQ(m.Lookup(StrW(u"road"), out), 0);
    EXPECT_EQ(m.Lookup(StrW(u"Roa"), out), 0);
    EXPECT_EQ(m.Lookup(nullptr, out), 0);

    // A null key and an empty text are the same key.
    m.SetAt(nullptr, StrP(2));
    EXPECT_EQ(m.Lookup(StrW(u""), out), 1);
    EXPECT_EQ(out, StrP(2));
    // A CVString key works through its text.
    CVString s(StrW(u"Road"));
    EXPECT_EQ(m[s], StrP(1));
    EXPECT_EQ(m.GetCount(), 2);
}

TEST(VMapStringToPtr, RemoveKey) {
    CVMapStringToPtr m(10);
    m[StrW(u"x")] = StrP(1);
    m[StrW(u"y")] = StrP(2);
    EXPECT_EQ(m.RemoveKey(StrW(u"z")), 0);
    EXPECT_EQ(m.RemoveKey(StrW(u"x")), 1);
    EXPECT_EQ(m.RemoveKey(StrW(u"x")), 0);
    void* out = nullptr;
    EXPECT_EQ(m.Lookup(StrW(u"y"), out), 1);
    // Removing through the map's own copy of the key.
    void* pos = m.GetStartPosition();
    CVString own;
    // "x" is gone, so the first step of the walk must yield "y".
    m.GetNextAssoc(pos, own, out);
    EXPECT_EQ(m.RemoveKey(own), 1);
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.GetStartPosition(), nullptr);
    // Removing the last key freed the table, so this insertion also checks that an emptied map can
    // be filled again.
    m[StrW(u"y")] = StrP(3);
    EXPECT_EQ(m.GetCount(), 1);
}

// Many keys across blocks, a larger table set first, half removed and the
// freed entries reused.
TEST(VMapStringToPtr, ManyKeys) {
    CVMapStringToPtr m(10);
    m.InitHashTable(101, 1);
    auto key = [](int i) {
        std::u16string s = u"key";
        for (char c : std::to_string(i)) s.push_back(static_cast<char16_t>(c));
        return s;
    };
    // The value i + 1 keeps key0 apart from the null that a new slot starts with.
    for (int i = 0; i < 400; ++i) m[StrW(key(i).c_str())] = StrP(i + 1);
    for (int i = 0; i < 400; i += 2) ASSERT_EQ(m.RemoveKey(StrW(key(i).c_str())), 1);
    for (int i = 400; i < 500; ++i) m[StrW(key(i).c_str())] = StrP(i + 1);
    // 400 added, 200 even ones removed, 100 more added: 300.
    EXPECT_EQ(m.GetCount(), 300);
    for (int i = 0; i < 500; ++i) {
        void* out = nullptr;
        // The survivors are the odd numbers below 400 and everything from 400 up.
        bool there = i >= 400 || i % 2 == 1;
        EXPECT_EQ(m.Lookup(StrW(key(i).c_str()), out), there ? 1 : 0) << i;
        if (there) {
            EXPECT_EQ(out, StrP(i + 1));
        }
    }
    EXPECT_EQ(WalkStrings(m).size(), 300u);
}

TEST(VMapStringToString, OwnsKeysAndValues) {
    CVMapStringToString m(10);
    StrW value(u"gzip");
    m.SetAt(StrW(u"Accept-Encoding"), value);
    value.data()[0] = 'x';
    // Starts with other text, so the check below proves that a hit replaces it.
    CVString out(StrW(u"old"));
    EXPECT_EQ(m.Lookup(StrW(u"Accept-Encoding"), out), 1);
    EXPECT_EQ(U16(out), u"gzip");
    out = StrW(u"changed");  // the lookup gave a copy
    EXPECT_EQ(U16(m[StrW(u"Accept-Encoding")]), u"gzip");

    EXPECT_EQ(m[StrW(u"Host")].IsEmpty(), 1);  // a new key gets an empty value
    m.SetAt(StrW(u"Host"), StrW(u"127.0.0.1"));
    // A null value empties the text but keeps the key, so the lookup still succeeds and the count
    // stays at 2.
    m.SetAt(StrW(u"Host"), nullptr);
    EXPECT_EQ(m.Lookup(StrW(u"Host"), out), 1);
    EXPECT_EQ(out.IsEmpty(), 1);
    EXPECT_EQ(m.Lookup(StrW(u"host"), out), 0);
    EXPECT_EQ(m.GetCount(), 2);
}

TEST(VMapStringToString, IterateAndRemove) {
    CVMapStringToString m(10);
    m.SetAt(StrW(u"ab"), StrW(u"1"));
    m.SetAt(StrW(u"E"), StrW(u"2"));
    m.SetAt(StrW(u"a"), StrW(u"3"));
    using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;
    EXPECT_EQ(WalkStrings(m), (Pairs{{u"E", u"2"}, {u"ab", u"1"}, {u"a", u"3"}}));
    EXPECT_EQ(m.RemoveKey(StrW(u"E")), 1);
    // Taking out the head of bucket 1 must leave "ab" behind it reachable.
    EXPECT_EQ(WalkStrings(m), (Pairs{{u"ab", u"1"}, {u"a", u"3"}}));
    m.RemoveAll();
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(WalkStrings(m), Pairs{});
    m.SetAt(StrW(u"a"), StrW(u"4"));
    EXPECT_EQ(WalkStrings(m), (Pairs{{u"a", u"4"}}));
}

}  // namespace
