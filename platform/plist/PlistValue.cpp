/*
 * Keeps one property-list value as a kind tag, type_, beside a separate member for each form of
 * storage. The constructors and named makers set the tag together with the member it selects, and
 * the readers look at the tag first, so a reader of the wrong kind gives an empty or zero result
 * rather than stale content. Comparing and copying without objects go down through arrays and
 * dictionaries by recursion, as deep as the value is nested.
 */
#include "platform/plist/PlistValue.h"

#include <cmath>
#include <limits>

namespace tamor_platform {

namespace {

// The readers return references, so the fallback must outlive the call; a temporary would leave
// the caller with a dangling reference.
const std::string& EmptyText() {
    static const std::string empty;
    return empty;
}

}  // namespace

// A null pointer makes a Null value, while "" makes a String with no text. The second test of s is
// needed because a std::string can't be built from a null pointer.
PlistValue::PlistValue(const char* s) : type_(s ? Type::String : Type::Null), text_(s ? s : "") {}
PlistValue::PlistValue(std::string s) : type_(Type::String), text_(std::move(s)) {}
PlistValue::PlistValue(Array a) : type_(Type::Array), array_(std::move(a)) {}
PlistValue::PlistValue(Dictionary d) : type_(Type::Dictionary), dict_(std::move(d)) {}

PlistValue PlistValue::Integer(int64_t v) {
    PlistValue p;
    p.type_ = Type::Integer;
    p.integer_ = v;
    return p;
}

PlistValue PlistValue::Real(double v) {
    PlistValue p;
    p.type_ = Type::Real;
    p.real_ = v;
    return p;
}

PlistValue PlistValue::Boolean(bool v) {
    PlistValue p;
    p.type_ = Type::Boolean;
    p.boolean_ = v;
    return p;
}

// Shares real_ with Real, so only the tag tells them apart: realValue() of a date is 0, and so is
// dateValue() of a real.
PlistValue PlistValue::Date(double secondsSince1970) {
    PlistValue p;
    p.type_ = Type::Date;
    p.real_ = secondsSince1970;
    return p;
}

// Shares text_ with String. The bytes may include zeros, since std::string keeps its own length.
PlistValue PlistValue::Data(std::string bytes) {
    PlistValue p;
    p.type_ = Type::Data;
    p.text_ = std::move(bytes);
    return p;
}

PlistValue PlistValue::Object(std::any object) {
    PlistValue p;
    p.type_ = Type::Object;
    p.object_ = std::move(object);
    return p;
}

const std::string& PlistValue::stringValue() const { return type_ == Type::String ? text_ : EmptyText(); }
const std::string& PlistValue::dataValue() const { return type_ == Type::Data ? text_ : EmptyText(); }

int64_t PlistValue::integerValue() const {
    switch (type_) {
        case Type::Integer:
            return integer_;
        case Type::Boolean:
            return boolean_ ? 1 : 0;
        case Type::Real: {
            // Truncated toward zero; out of range saturates rather than
            // being undefined.
            if (std::isnan(real_)) return 0;
            // The bound is 2^63, the first double too large for int64_t; INT64_MAX itself has no
            // exact double. So 1e300 gives INT64_MAX, and the cast below only sees values that
            // fit.
            if (real_ >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
            if (real_ <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
            return static_cast<int64_t>(real_);
        }
        default:
            return 0;
    }
}

double PlistValue::realValue() const {
    switch (type_) {
        case Type::Real:
            return real_;
        case Type::Integer:
            // Beyond 2^53 not every integer has a double of its own: 9007199254740993 comes out as
            // 9007199254740992.
            return static_cast<double>(integer_);
        case Type::Boolean:
            return boolean_ ? 1 : 0;
        default:
            return 0;
    }
}

bool PlistValue::booleanValue() const {
    switch (type_) {
        case Type::Boolean:
            return boolean_;
        case Type::Integer:
            return integer_ != 0;
        case Type::Real:
            // Not the same as testing integerValue(): 0.5 is true here but truncates to 0 there,
            // and NaN is true as well.
            return real_ != 0;
        default:
            return false;
    }
}

double PlistValue::dateValue() const { return type_ == Type::Date ? real_ : 0; }

const PlistValue::Array& PlistValue::arrayValue() const {
    static const Array empty;
    return type_ == Type::Array ? array_ : empty;
}

const PlistValue::Dictionary& PlistValue::dictionaryValue() const {
    static const Dictionary empty;
    return type_ == Type::Dictionary ? dict_ : empty;
}

// Points into this value, so a change through it changes the value. Other kinds get null, as the
// shared empty array must not be written to.
PlistValue::Array* PlistValue::mutableArray() { return type_ == Type::Array ? &array_ : nullptr; }
PlistValue::Dictionary* PlistValue::mutableDictionary() { return type_ == Type::Dictionary ? &dict_ : nullptr; }

const std::any& PlistValue::objectValue() const {
    static const std::any none;
    return type_ == Type::Object ? object_ : none;
}

// Kinds are compared before content, so Integer(1), Real(1) and Boolean(true) all differ. Arrays
// and dictionaries come back here for each pair of elements, so one object or NaN deep inside
// makes the whole unequal.
bool PlistValue::operator==(const PlistValue& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
        case Type::Null:
            return true;
        case Type::String:
        case Type::Data:
            return text_ == o.text_;
        case Type::Integer:
            return integer_ == o.integer_;
        case Type::Real:
        case Type::Date:
            return real_ == o.real_;
        case Type::Boolean:
            return boolean_ == o.boolean_;
        case Type::Array:
            return array_ == o.array_;
        case Type::Dictionary:
            return dict_ == o.dict_;
        case Type::Object:
            return false;
    }
    return false;
}

// Array elements close up over a dropped object, so later indexes shift: [object, "x"] becomes
// ["x"]. In a dictionary the key goes with its object.
PlistValue PlistValue::WithoutObjects() const {
    if (type_ == Type::Array) {
        Array out;
        out.reserve(array_.size());
        for (const PlistValue& v : array_)
            if (!v.isObject()) out.push_back(v.WithoutObjects());
        return PlistValue(std::move(out));
    }
    if (type_ == Type::Dictionary) {
        Dictionary out;
        for (const auto& kv : dict_)
            if (!kv.second.isObject()) out.emplace(kv.first, kv.second.WithoutObjects());
        return PlistValue(std::move(out));
    }
    // Only children are filtered: a value that is itself an Object comes back unchanged, so a
    // caller has to check the root on its own.
    return *this;
}

const char* PlistValue::TypeName(Type t) {
    switch (t) {
        case Type::Null:
            return "null";
        case Type::String:
            return "string";
        case Type::Integer:
            return "integer";
        case Type::Real:
            return "real";
        case Type::Boolean:
            return "bool";
        case Type::Date:
            return "date";
        case Type::Data:
            return "data";
        case Type::Array:
            return "array";
        case Type::Dictionary:
            return "dict";
        case Type::Object:
            return "object";
    }
    // Reached only by a number outside the enum. The names are literals, so the pointer stays
    // valid and must not be freed.
    return "?";
}

}  // namespace tamor_platform
