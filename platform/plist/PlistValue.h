#pragma once
// One value of a property list: a string, an integer, a real, a boolean, a
// date, data, an array or a dictionary; besides them null (a missing value,
// or the null object a page stores on purpose) and an opaque object that
// lives in memory only (a map item handed from one page to the next). The
// application's stores, typed getters and notifications share this type;
// files hold every kind but the opaque object, which writers leave out.
#include <any>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tamor_platform {

class PlistValue {
public:
    enum class Type { Null, String, Integer, Real, Boolean, Date, Data, Array, Dictionary, Object };
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue>;

    PlistValue() = default;
    PlistValue(const char* s);  // NOLINT: strings read best without a wrapper
    PlistValue(std::string s);  // NOLINT
    PlistValue(Array a);        // NOLINT
    PlistValue(Dictionary d);   // NOLINT

    // Numbers and the other kinds are made by name, so that an int never
    // silently turns into a bool or a real.
    static PlistValue Integer(int64_t v);
    static PlistValue Real(double v);
    static PlistValue Boolean(bool v);
    // Seconds since 1970-01-01 00:00:00 UTC.
    static PlistValue Date(double secondsSince1970);
    static PlistValue Data(std::string bytes);
    static PlistValue Object(std::any object);

    Type type() const { return type_; }
    bool isNull() const { return type_ == Type::Null; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Integer || type_ == Type::Real || type_ == Type::Boolean; }
    bool isArray() const { return type_ == Type::Array; }
    bool isDictionary() const { return type_ == Type::Dictionary; }
    bool isObject() const { return type_ == Type::Object; }

    // The value of its own kind; empty, 0 or false for other kinds.
    const std::string& stringValue() const;  // String
    const std::string& dataValue() const;    // Data
    int64_t integerValue() const;            // Integer (also Boolean; Real truncated)
    double realValue() const;                // Real, Integer, Boolean
    bool booleanValue() const;               // Boolean, non-zero Integer or Real
    double dateValue() const;                // Date
    const Array& arrayValue() const;
    const Dictionary& dictionaryValue() const;
    // Null for kinds other than Array and Dictionary.
    Array* mutableArray();
    Dictionary* mutableDictionary();
    const std::any& objectValue() const;

    // Same kind and content; opaque objects are never equal (they cannot be
    // compared), so a value holding one is not equal even to itself.
    bool operator==(const PlistValue& o) const;
    bool operator!=(const PlistValue& o) const { return !(*this == o); }

    // A copy without the opaque objects anywhere inside (what a file holds).
    PlistValue WithoutObjects() const;

    // The kind's name in a property list ("string", "integer", "real",
    // "true"/"false" for booleans, "date", "data", "array", "dict"; "null",
    // "object").
    static const char* TypeName(Type t);

private:
    Type type_ = Type::Null;
    std::string text_;  // String, Data
    int64_t integer_ = 0;
    double real_ = 0;  // Real, Date
    bool boolean_ = false;
    Array array_;
    Dictionary dict_;
    std::any object_;
};

}  // namespace tamor_platform
