#pragma once
// CVBundle: a tree of typed values under string keys (booleans, numbers
// kept as doubles, strings, bundles, arrays of numbers, strings and
// bundles), read from and written to JSON text. It is a string-to-pointer
// map whose values are owned CVBundleValue records.
#include <cJSON.h>

#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VMapStringToPtr.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMem.h"

// One stored value: its type and a one-element counted array of the held
// type, owned by the value.
class CVBundleValue {
public:
    enum {
        kBool = 1,         // int
        kNumber = 2,       // double
        kString = 3,       // CVString
        kBundle = 4,       // CVBundle
        kNumberArray = 5,  // CVArray<double, double&>
        kStringArray = 6,  // CVArray<CVString, CVString&>
        kBundleArray = 7,  // CVArray<CVBundle, CVBundle&>
    };

    CVBundleValue() : type(0), data(nullptr) {}
    virtual ~CVBundleValue();
    CVBundleValue(const CVBundleValue&) = delete;
    CVBundleValue& operator=(const CVBundleValue&) = delete;

    // A new value holding a deep copy of v; the caller sets the type. Null
    // when memory is out.
    template <typename T>
    static CVBundleValue* CreatValueTempl(const T& v);

    int type;
    void* data;
};

namespace _tamor_vi {

class CVBundle : public CVMapStringToPtr {
public:
    CVBundle();
    CVBundle(const CVBundle& other);
    ~CVBundle();
    CVBundle& operator=(const CVBundle& other);

    // Frees every value and removes every key.
    void Clear();
    void Remove(const CVString& key);
    int ContainsKey(const CVString& key) const;
    // Appends every key, in the map's iteration order.
    void GetKeys(CVArray<CVString, CVString&>& out) const;

    // Each replaces the key's value with a deep copy of the argument.
    void SetBool(const CVString& key, int value);
    void SetInt(const CVString& key, int value);
    void SetFloat(const CVString& key, float value);
    void SetDouble(const CVString& key, double value);
    void SetString(const CVString& key, const CVString& value);
    void SetBundle(const CVString& key, const CVBundle& value);
    void SetBundleArray(const CVString& key, const CVArray<CVBundle, CVBundle&>& value);

    // 0 or null when the key is missing or holds another type. Pointers
    // stay valid until the key is set again, removed or cleared.
    int GetBool(const CVString& key) const;
    int GetInt(const CVString& key) const;  // truncated toward zero
    float GetFloat(const CVString& key) const;
    double GetDouble(const CVString& key) const;
    const CVString* GetString(const CVString& key) const;
    const CVBundle* GetBundle(const CVString& key) const;
    const CVArray<double, double&>* GetDoubleArray(const CVString& key) const;
    const CVArray<CVBundle, CVBundle&>* GetBundleArray(const CVString& key) const;

    // Adds the members of a JSON object whose texts are GBK bytes; members
    // that cannot be represented (null, empty or mixed arrays, arrays of
    // booleans or arrays, empty names, numbers beyond the double range) are
    // skipped. 0 when node is null or
    // not an object.
    int InitWithJson(const cJSON* node);
    // Parses JSON text; keys already held stay unless the text sets them.
    // 0 when the text is not a JSON object.
    int InitWithString(const CVString& text);
    // out becomes the formatted JSON text (one member a line, tab
    // indentation). 0, with out unchanged, when a value cannot be written:
    // an empty array or a number that is not finite anywhere does that.
    int SerializeToString(CVString& out) const;

private:
    friend struct CVBundleJsonAccess;
    void Put(const CVString& key, CVBundleValue* value);
    const CVBundleValue* Find(const CVString& key, int type) const;
};

}  // namespace _tamor_vi

template <typename T>
CVBundleValue* CVBundleValue::CreatValueTempl(const T& v) {
    CVBundleValue* value = VNew(CVBundleValue, 1);
    if (!value) return nullptr;
    T* held = VNew(T, 1);
    if (!held) {
        VDelete(value);
        return nullptr;
    }
    *held = v;
    value->data = held;
    return value;
}
