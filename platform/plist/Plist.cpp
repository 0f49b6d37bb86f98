/*
 * Reads property lists in XML or binary form into PlistValue trees and writes them back as XML.
 * ParsePlist chooses by the first bytes: bplist00 goes to BinaryReader, which checks offsets and
 * counts against the file's size, and text goes to libplist, whose tree FromNode copies. Both ways
 * share kMaxDepth and the size limit and leave a null value on failure. Writing runs through
 * ToNode, and WritePlistXml puts the finished file in place by a rename. The string-map functions
 * sit on top and keep only scalars.
 */
#include "platform/plist/Plist.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/file/RegularFile.h"

namespace tamor_platform {

namespace {

// Plist settings and store files are small; a larger file is no such file.
constexpr std::size_t kMaxPlistBytes = 16u << 20;
// Nesting deeper than this is no settings file either, and would run the
// readers' recursion out of stack.
constexpr int kMaxDepth = 256;
// Seconds from 1970-01-01 to 2001-01-01, where plist dates count from.
constexpr double kPlistEpoch = 978307200.0;

// error may be null, for callers that need only the result.
void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// ---- XML, through libplist ----

bool FromNode(plist_t node, int depth, PlistValue* out) {
    // The root has depth 0, so depth 256 is still read and 257 is refused. This is the only source
    // of a false result, which ParseXml relies on for its message.
    if (depth > kMaxDepth) return false;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            char* s = nullptr;
            // libplist hands out an allocated copy, which is freed here once the text has been
            // taken over.
            plist_get_string_val(node, &s);
            *out = PlistValue(std::string(s ? s : ""));
            free(s);
            return true;
        }
        case PLIST_UINT: {
            // libplist keeps every integer in this one node kind; negative
            // ones are stored as their two's complement.
            uint64_t v = 0;
            // For example -1 is held as 2^64 - 1, and the cast below makes it -1 again.
            plist_get_uint_val(node, &v);
            *out = PlistValue::Integer(static_cast<int64_t>(v));
            return true;
        }
        case PLIST_UID: {
            // A UID becomes a plain integer, so writing the value back gives an integer and not a
            // UID.
            uint64_t v = 0;
            plist_get_uid_val(node, &v);
            *out = PlistValue::Integer(static_cast<int64_t>(v));
            return true;
        }
        case PLIST_REAL: {
            double v = 0;
            plist_get_real_val(node, &v);
            *out = PlistValue::Real(v);
            return true;
        }
        case PLIST_BOOLEAN: {
            uint8_t v = 0;
            plist_get_bool_val(node, &v);
            *out = PlistValue::Boolean(v != 0);
            return true;
        }
        case PLIST_DATE: {
            int32_t sec = 0, usec = 0;
            // Seconds and microseconds count from 2001: sec 0 and usec 500000 give 978307200.5.
            plist_get_date_val(node, &sec, &usec);
            *out = PlistValue::Date(kPlistEpoch + sec + usec / 1e6);
            return true;
        }
        case PLIST_DATA: {
            char* d = nullptr;
            uint64_t n = 0;
            // The length comes separately because data may hold zero bytes; a null pointer is
            // taken as empty data.
            plist_get_data_val(node, &d, &n);
            *out = PlistValue::Data(std::string(d ? d : "", d ? n : 0));
            free(d);
            return true;
        }
        case PLIST_ARRAY: {
            PlistValue::Array a;
            const uint32_t n = plist_array_get_size(node);
            a.reserve(n);
            for (uint32_t i = 0; i < n; ++i) {
                PlistValue v;
                if (!FromNode(plist_array_get_item(node, i), depth + 1, &v)) return false;
                a.push_back(std::move(v));
            }
            *out = PlistValue(std::move(a));
            return true;
        }
        case PLIST_DICT: {
            PlistValue::Dictionary d;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, it, &key, &value);
                // A null value marks the end of the dictionary.
                if (!value) {
                    free(key);
                    break;
                }
                PlistValue v;
                if (!FromNode(value, depth + 1, &v)) ok = false;
                // Should a key come twice, the later value replaces the earlier one.
                if (ok && key) d[key] = std::move(v);
                free(key);
                // Leaves only after the key is freed, and falls through to the free of the
                // iterator, so a failure leaks neither.
                if (!ok) break;
            }
            free(it);
            if (!ok) return false;
            *out = PlistValue(std::move(d));
            return true;
        }
        // Any other node kind is read as null and does not fail the file.
        default:
            *out = PlistValue();
            return true;
    }
}

// Builds a libplist tree that belongs to the caller. Null comes back for a value no node can hold,
// and containers leave such items out, so a written array can be shorter than the one in memory.
plist_t ToNode(const PlistValue& v) {
    switch (v.type()) {
        case PlistValue::Type::String:
            return plist_new_string(v.stringValue().c_str());
        case PlistValue::Type::Integer:
            return plist_new_uint(static_cast<uint64_t>(v.integerValue()));
        case PlistValue::Type::Real:
            return plist_new_real(v.realValue());
        case PlistValue::Type::Boolean:
            return plist_new_bool(v.booleanValue() ? 1 : 0);
        case PlistValue::Type::Date: {
            // The file's field holds whole seconds as 32 bits from 2001.
            double rel = v.dateValue() - kPlistEpoch;
            // Written as a negated comparison so that NaN is caught as well; converting NaN or an
            // out-of-range number to int32_t would be undefined.
            if (!(rel > -2147483648.0)) rel = -2147483648.0;
            if (rel > 2147483647.0) rel = 2147483647.0;
            // floor keeps the fraction positive for dates before 2001 too: -0.25 becomes -1 second
            // and 750000 microseconds.
            const double whole = std::floor(rel);
            return plist_new_date(static_cast<int32_t>(whole), static_cast<int32_t>((rel - whole) * 1e6));
        }
        case PlistValue::Type::Data:
            return plist_new_data(v.dataValue().data(), v.dataValue().size());
        case PlistValue::Type::Array: {
            // Appending hands the item to the container, so freeing the root later frees the whole
            // tree.
            plist_t a = plist_new_array();
            for (const PlistValue& item : v.arrayValue())
                if (plist_t n = ToNode(item)) plist_array_append_item(a, n);
            return a;
        }
        case PlistValue::Type::Dictionary: {
            plist_t d = plist_new_dict();
            for (const auto& kv : v.dictionaryValue())
                if (plist_t n = ToNode(kv.second)) plist_dict_set_item(d, kv.first.c_str(), n);
            return d;
        }
        case PlistValue::Type::Null:
        case PlistValue::Type::Object:
            return nullptr;  // no property-list kind holds them
    }
    return nullptr;
}

bool ParseXml(const char* data, std::size_t size, PlistValue* out, std::string* error) {
    // A zero byte gets into a string of libplist, which then stops the
    // program in one of its assertions.
    if (std::memchr(data, 0, size)) {
        SetError(error, "not a property list (a zero byte in the text)");
        return false;
    }
    plist_t root = nullptr;
    // The cast loses nothing, as ParsePlist has already refused anything above 16 MiB.
    plist_from_xml(data, static_cast<uint32_t>(size), &root);
    if (!root) {
        SetError(error, "not a property list");
        return false;
    }
    // FromNode copies everything it needs, so the libplist tree can go right after it.
    const bool ok = FromNode(root, 0, out);
    plist_free(root);
    if (!ok) {
        *out = PlistValue();
        SetError(error, "the property list is nested too deeply");
    }
    return ok;
}

// ---- the binary form, read field by field ----

class BinaryReader {
public:
    // Only borrows the bytes, which must stay in place during Parse. Use one reader per file:
    // visits_ is not set back.
    BinaryReader(const uint8_t* d, std::size_t n) : d_(d), n_(n) {}

    bool Parse(PlistValue* out, std::string* error) {
        // 8 bytes of header and 32 of trailer are the least such a file can have.
        if (n_ < 8 + 32) return Fail(error, "a binary property list too short for its trailer");
        // The trailer's byte 6 is the width of an offset, byte 7 the width of a reference; then
        // come three 8-byte numbers: the count of objects, the index of the top one and the
        // position of the offset table.
        const uint8_t* t = d_ + n_ - 32;
        offsetSize_ = t[6];
        refSize_ = t[7];
        numObjects_ = Be(t + 8, 8);
        const uint64_t top = Be(t + 16, 8);
        tableOffset_ = Be(t + 24, 8);
        end_ = n_ - 32;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            return Fail(error, "a binary property list with bad integer sizes in its trailer");
        // Dividing avoids the overflow a product could have: with 20 bytes left and 2-byte
        // offsets, at most 10 objects are accepted. The later table lookups in Object rest on this
        // check.
        if (numObjects_ == 0 || top >= numObjects_ || tableOffset_ < 8 || tableOffset_ > end_ ||
            numObjects_ > (end_ - tableOffset_) / offsetSize_)
            return Fail(error, "a binary property list whose offset table lies outside the file");
        // Comes after the checks, so the file's size bounds this allocation.
        onStack_.assign(static_cast<std::size_t>(numObjects_), 0);
        if (!Object(top, 0, out)) {
            *out = PlistValue();
            return Fail(error, "a damaged binary property list (" + why_ + ")");
        }
        return true;
    }

private:
    static bool Fail(std::string* error, const std::string& text) {
        SetError(error, text);
        return false;
    }
    bool Bad(const char* why) {
        why_ = why;
        return false;
    }
    // Big-endian, as all numbers in this format: the bytes 01 02 give 258. n may be 8 at most, or
    // the top bytes are shifted out.
    static uint64_t Be(const uint8_t* p, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }
    // Bytes [pos, pos + len) lie in the object area.
    bool Has(uint64_t pos, uint64_t len) const { return pos <= tableOffset_ && len <= tableOffset_ - pos; }

    // The count of a container or string: the low nibble, or an integer
    // object after the marker when the nibble is 15.
    bool Count(uint8_t low, uint64_t* pos, uint64_t* count) {
        // Marker 0x53 has count 3 directly. Marker 0x5F followed by 0x10 0x14 has count 20, and
        // pos moves on two bytes to the first character.
        if (low != 0x0F) {
            *count = low;
            return true;
        }
        if (!Has(*pos, 1)) return Bad("a count beyond the objects");
        const uint8_t m = d_[*pos];
        // Only integer markers of 1, 2, 4 or 8 bytes are accepted as a count.
        if ((m >> 4) != 0x1 || (m & 0x0F) > 3) return Bad("a count that is no integer");
        const int len = 1 << (m & 0x0F);
        if (!Has(*pos + 1, static_cast<uint64_t>(len))) return Bad("a count beyond the objects");
        *count = Be(d_ + *pos + 1, len);
        *pos += 1 + static_cast<uint64_t>(len);
        return true;
    }

    // Checks only that the reference's bytes lie in the object area; whether it names an existing
    // object is left to Object.
    bool Ref(uint64_t pos, uint64_t* ref) {
        if (!Has(pos, static_cast<uint64_t>(refSize_))) return Bad("a reference beyond the objects");
        *ref = Be(d_ + pos, refSize_);
        return true;
    }

    // Decodes one object: the table gives its offset, the high half of the marker byte there its
    // kind, and the low half its size or count. Containers call back into this method for their
    // items. A failure records its reason in why_ through Bad, and Parse puts it into the message.
    bool Object(uint64_t index, int depth, PlistValue* out) {
        if (index >= numObjects_) return Bad("a reference to no object");
        if (depth > kMaxDepth) return Bad("nested too deeply");
        // Shared objects are expanded each time they are met; a bound on the
        // total keeps a small file from growing into an endless tree.
        if (++visits_ > kMaxVisits) return Bad("too many values");
        const uint64_t off = Be(d_ + tableOffset_ + index * static_cast<uint64_t>(offsetSize_), offsetSize_);
        // The first 8 bytes are the file's header, so no object can start there.
        if (off < 8 || !Has(off, 1)) return Bad("an object offset outside the objects");
        const uint8_t marker = d_[off];
        const uint8_t high = marker >> 4, low = marker & 0x0F;
        uint64_t pos = off + 1;
        switch (high) {
            case 0x0:
                if (low == 0x0)
                    *out = PlistValue();
                else if (low == 0x8)
                    *out = PlistValue::Boolean(false);
                else if (low == 0x9)
                    *out = PlistValue::Boolean(true);
                else
                    return Bad("an unknown simple value");
                return true;
            case 0x1: {
                if (low > 4) return Bad("an integer of an unknown size");
                const uint64_t len = 1ull << low;
                if (!Has(pos, len)) return Bad("an integer beyond the objects");
                // 16-byte integers keep their value in the low 8 bytes.
                const uint64_t take = len > 8 ? 8 : len;
                // Shorter integers have no sign: a single byte FF is 255, while eight bytes of FF
                // become -1 through the cast.
                const uint64_t v = Be(d_ + pos + (len - take), static_cast<int>(take));
                *out = PlistValue::Integer(static_cast<int64_t>(v));
                return true;
            }
            case 0x2:
            case 0x3: {
                // A date is an 8-byte real counted in seconds from 2001, so only size code 3 fits.
                if (high == 0x3 && low != 3) return Bad("a date of an unknown size");
                if (low != 2 && low != 3) return Bad("a real of an unknown size");
                const uint64_t len = 1ull << low;
                if (!Has(pos, len)) return Bad("a real beyond the objects");
                double v;
                if (len == 4) {
                    const uint32_t bits = static_cast<uint32_t>(Be(d_ + pos, 4));
                    float f;
                    // Be has already put the bits into host order; memcpy turns them into a float
                    // without breaking the aliasing rules.
                    std::memcpy(&f, &bits, 4);
                    v = f;
                } else {
                    const uint64_t bits = Be(d_ + pos, 8);
                    std::memcpy(&v, &bits, 8);
                }
                *out = high == 0x3 ? PlistValue::Date(kPlistEpoch + v) : PlistValue::Real(v);
                return true;
            }
            case 0x4:
            case 0x5:
            case 0x6: {
                uint64_t count = 0;
                if (!Count(low, &pos, &count)) return false;
                const uint64_t unit = high == 0x6 ? 2 : 1;
                // The first test keeps count * unit from wrapping: a count of 2^63 with 2-byte
                // units would otherwise come out as 0 bytes and pass.
                if (count > tableOffset_ / unit || !Has(pos, count * unit)) return Bad("text beyond the objects");
                const char* p = reinterpret_cast<const char*>(d_ + pos);
                if (high == 0x4) {
                    *out = PlistValue::Data(std::string(p, count));
                } else if (high == 0x5) {
                    std::string s;
                    // Each byte is taken as one code point, so E9 becomes the two bytes C3 A9. The
                    // cast keeps bytes above 7F from turning negative.
                    for (uint64_t i = 0; i < count; ++i) AppendUtf8(&s, static_cast<uint8_t>(p[i]));
                    *out = PlistValue(std::move(s));
                } else {
                    std::string s;
                    for (uint64_t i = 0; i < count; ++i) {
                        uint32_t u = static_cast<uint32_t>(Be(d_ + pos + 2 * i, 2));
                        if (u >= 0xD800 && u < 0xDC00 && i + 1 < count) {
                            const uint32_t lo = static_cast<uint32_t>(Be(d_ + pos + 2 * (i + 1), 2));
                            if (lo >= 0xDC00 && lo < 0xE000) {
                                // Joins a surrogate pair: D83D and DE00 give 10000 + F400 + 200 =
                                // 1F600, all in hex. The extra step of i skips the second half.
                                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                                ++i;
                            } else {
                                // The unit after it is not used up; the next pass reads it on its
                                // own.
                                u = 0xFFFD;
                            }
                        } else if (u >= 0xD800 && u < 0xE000) {
                            // A low half without a high one before it, or a high half at the very
                            // end of the text.
                            u = 0xFFFD;
                        }
                        AppendUtf8(&s, u);
                    }
                    *out = PlistValue(std::move(s));
                }
                return true;
            }
            case 0x8: {
                // The low half holds the length less one, so marker 0x80 has one byte and 0x87
                // eight.
                const uint64_t len = static_cast<uint64_t>(low) + 1;
                if (len > 8 || !Has(pos, len)) return Bad("a uid beyond the objects");
                *out = PlistValue::Integer(static_cast<int64_t>(Be(d_ + pos, static_cast<int>(len))));
                return true;
            }
            case 0xA:
            case 0xD: {
                uint64_t count = 0;
                if (!Count(low, &pos, &count)) return false;
                // A dictionary has two references per entry, first all the keys and then all the
                // values.
                const uint64_t refs = high == 0xD ? 2 : 1;
                if (count > tableOffset_ / (refs * refSize_) || !Has(pos, count * refs * refSize_))
                    return Bad("a container beyond the objects");
                // Marks the containers being expanded right now. Meeting one again below itself
                // would never end; meeting it again beside itself is allowed, as the mark is taken
                // off when it is done.
                if (onStack_[index]) return Bad("a container inside itself");
                onStack_[index] = 1;
                bool ok = true;
                if (high == 0xA) {
                    PlistValue::Array a;
                    a.reserve(static_cast<std::size_t>(count));
                    for (uint64_t i = 0; ok && i < count; ++i) {
                        uint64_t ref = 0;
                        PlistValue v;
                        ok = Ref(pos + i * refSize_, &ref) && Object(ref, depth + 1, &v);
                        if (ok) a.push_back(std::move(v));
                    }
                    if (ok) *out = PlistValue(std::move(a));
                } else {
                    PlistValue::Dictionary d;
                    for (uint64_t i = 0; ok && i < count; ++i) {
                        uint64_t kref = 0, vref = 0;
                        PlistValue k, v;
                        // With 3 entries and 1-byte references, the key of entry 0 is at pos and
                        // its value at pos + 3. The chain stops at the first failure, so why_
                        // keeps the first reason.
                        ok = Ref(pos + i * refSize_, &kref) && Ref(pos + (count + i) * refSize_, &vref) &&
                             Object(kref, depth + 1, &k) && Object(vref, depth + 1, &v);
                        if (ok && !k.isString()) ok = Bad("a dictionary key that is no string");
                        // A repeated key keeps its last value.
                        if (ok) d[k.stringValue()] = std::move(v);
                    }
                    if (ok) *out = PlistValue(std::move(d));
                }
                onStack_[index] = 0;
                return ok;
            }
            default:
                return Bad("an unknown object kind");
        }
    }

    // About a million values, with dictionary keys and repeated visits to shared objects counted
    // too.
    static constexpr uint64_t kMaxVisits = 1u << 20;
    const uint8_t* d_;
    std::size_t n_;
    int offsetSize_ = 0, refSize_ = 0;
    uint64_t numObjects_ = 0, tableOffset_ = 0, end_ = 0;
    uint64_t visits_ = 0;
    std::vector<uint8_t> onStack_;
    std::string why_;
};

// Adds to bytes without clearing it, so callers pass an empty vector.
bool ReadFile(const std::string& path, std::vector<char>* bytes, std::string* error) {
    // A store that is a FIFO or a device is refused at once, never waited on.
    std::string why;
    std::FILE* in = OpenRegularFileForReading(path, &why);
    if (!in) {
        SetError(error, why);
        return false;
    }
    char buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
        bytes->insert(bytes->end(), buf, buf + n);
        // Stops reading but does not fail: the bytes kept are over the limit, so ParsePlist
        // refuses them as too large and the cut-off content is never parsed.
        if (bytes->size() > kMaxPlistBytes) break;
    }
    const bool failed = std::ferror(in) != 0;
    // Saved at once, because fclose may change errno.
    const int e = errno;
    std::fclose(in);
    if (failed) {
        SetError(error, path + ": " + std::strerror(e));
        return false;
    }
    return true;
}

// The text of a scalar; false for kinds that have none.
bool ScalarText(const PlistValue& v, std::string* text) {
    switch (v.type()) {
        case PlistValue::Type::String:
            *text = v.stringValue();
            return true;
        case PlistValue::Type::Integer:
            *text = std::to_string(v.integerValue());
            return true;
        case PlistValue::Type::Real: {
            char buf[40];
            // The shortest text that reads back as the same number.
            for (int digits = 1; digits <= 17; ++digits) {
                // 0.1 is done after one digit and 1.25 after three; 17 digits are enough for any
                // double. NaN equals nothing, so it runs through all 17 and keeps the last text.
                std::snprintf(buf, sizeof buf, "%.*g", digits, v.realValue());
                if (std::strtod(buf, nullptr) == v.realValue()) break;
            }
            *text = buf;
            return true;
        }
        case PlistValue::Type::Boolean:
            *text = v.booleanValue() ? "true" : "false";
            return true;
        // Dates, data, containers and null have no text here.
        default:
            return false;
    }
}

}  // namespace

// Encodes one code point in one to four bytes: 41 stays one byte, E9 gives C3 A9 and 20AC gives E2
// 82 AC. It does not check for surrogates, which BinaryReader replaces by FFFD before it calls
// this.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool ParsePlist(const char* data, std::size_t size, PlistValue* out, std::string* error) {
    *out = PlistValue();
    if (!data || size == 0) {
        SetError(error, "empty file");
        return false;
    }
    if (size > kMaxPlistBytes) {
        SetError(error, "larger than a settings file can be");
        return false;
    }
    // The size is tested first, as memcmp would otherwise read past the end of a short file.
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        return BinaryReader(reinterpret_cast<const uint8_t*>(data), size).Parse(out, error);
    // Any other bplist version is refused here and does not reach the XML parser, which would give
    // a less useful message.
    if (size >= 6 && std::memcmp(data, "bplist", 6) == 0) {
        SetError(error, "a binary property list of a version this build does not read");
        return false;
    }
    return ParseXml(data, size, out, error);
}

bool LoadPlist(const std::string& path, PlistValue* out, std::string* error) {
    *out = PlistValue();
    std::vector<char> bytes;
    if (!ReadFile(path, &bytes, error)) return false;
    // The parser knows no file name, so its message is collected here and the path is put in
    // front.
    std::string why;
    if (!ParsePlist(bytes.data(), bytes.size(), out, &why)) {
        SetError(error, path + ": " + why);
        return false;
    }
    return true;
}

// Moves the damaged file aside under a name ending in .damaged, so that a new file can be written
// without losing the old bytes. note is filled on success as well, for the caller to show.
bool KeepDamagedPlist(const std::string& path, std::string* note) {
    const std::string kept = path + ".damaged";
    struct stat st;
    // Must be asked before the rename, after which the name exists in any case. lstat also sees a
    // symbolic link whose target is gone.
    const bool replacing = ::lstat(kept.c_str(), &st) == 0;
    if (std::rename(path.c_str(), kept.c_str()) != 0) {
        SetError(note, path + ": cannot be kept as " + kept + ": " + std::strerror(errno));
        return false;
    }
    SetError(note, path + ": damaged, kept as " + kept +
                       (replacing ? " (replacing the damaged copy kept there before)" : ""));
    return true;
}

std::string PlistToXml(const PlistValue& value) {
    plist_t root = ToNode(value.WithoutObjects());
    if (!root) root = plist_new_dict();  // a bare null or object: an empty file's worth
    char* xml = nullptr;
    uint32_t length = 0;
    // libplist allocates the text, so it is copied into out and then freed. The tree is not needed
    // once the text exists.
    plist_to_xml(root, &xml, &length);
    plist_free(root);
    std::string out(xml ? xml : "", xml ? length : 0);
    free(xml);
    return out;
}

// Writes to a temporary file and renames it over path only when every byte is written, synced and
// closed. On any error the file at path keeps its old content and the temporary one is removed.
bool WritePlistXml(const std::string& path, const PlistValue& value, std::string* error) {
    const std::string xml = PlistToXml(value);
    // The temporary file sits beside the target because rename works only within one file system.
    // mkstemp replaces the six X in this string, so temp then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        SetError(error, path + ": " + std::strerror(errno));
        return false;
    }
    // The stores hold the user's own data: readable by the user only.
    fchmod(fd, 0600);
    std::size_t done = 0;
    int err = 0;
    while (!err && done < xml.size()) {
        const ssize_t n = ::write(fd, xml.data() + done, xml.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as an I/O error, or the loop could go round for ever.
        if (n <= 0)
            err = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // Syncing before the rename keeps a crash from leaving path with a new name entry but missing
    // content.
    if (!err && ::fsync(fd) != 0) err = errno;
    // close can report a late write error; an earlier error is kept, as it is nearer to the cause.
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && std::rename(temp.c_str(), path.c_str()) != 0) err = errno;
    if (err) {
        SetError(error, path + ": " + std::strerror(err));
        ::unlink(temp.c_str());
    }
    const bool ok = err == 0;
    return ok;
}

// Flattens the top level of a dictionary to text. The integer 5 becomes "5" and a boolean "true"
// or "false", while entries without a text form, such as arrays, are left out without an error.
bool ParsePlistStrings(const char* data, std::size_t size, std::map<std::string, std::string>* out,
                       std::string* error) {
    // Cleared first, so a failure leaves an empty map and no entries from an earlier call.
    out->clear();
    PlistValue root;
    if (!ParsePlist(data, size, &root, error)) return false;
    if (!root.isDictionary()) {
        SetError(error, "the property list holds no dictionary");
        return false;
    }
    for (const auto& kv : root.dictionaryValue()) {
        std::string text;
        if (ScalarText(kv.second, &text)) (*out)[kv.first] = text;
    }
    return true;
}

bool LoadPlistStrings(const std::string& path, std::map<std::string, std::string>* out, std::string* error) {
    out->clear();
    std::vector<char> bytes;
    if (!ReadFile(path, &bytes, error)) return false;
    // As in LoadPlist, the path is added to the parser's message only here.
    std::string why;
    if (!ParsePlistStrings(bytes.data(), bytes.size(), out, &why)) {
        SetError(error, path + ": " + why);
        return false;
    }
    return true;
}

}  // namespace tamor_platform
