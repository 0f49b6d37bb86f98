/*
 * Keeps typed values under string keys and converts them to and from JSON. Map entries point to
 * heap values whose type tag tells what their data really is; freeing, copying, reading and
 * writing all dispatch on that tag. Setters copy the argument into a new value and hand it to Put,
 * while getters go through Find and return the number or a pointer into the bundle. Text is parsed
 * by cJSON and then read recursively by FillFromJson, NodeToValue and ArrayToValue; writing goes
 * the other way through BundleToJson and ValueToJson. The two text entry points install the cJSON
 * allocator hooks before they create any nodes.
 */
#include "vi/vos/vbase/VBundle.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vi/vos/vbase/VCMMap.h"

using _tamor_vi::CVArray;
using _tamor_vi::CVBundle;
using _tamor_vi::CVString;

namespace {
using NumberArray = CVArray<double, double&>;
using StringArray = CVArray<CVString, CVString&>;
using BundleArray = CVArray<CVBundle, CVBundle&>;
}  // namespace

// The value owns its data. The tag must match the type that was allocated, because the cast
// decides which destructor runs. A new kind of value needs a case here, in CVBundle::operator= and
// in ValueToJson.
CVBundleValue::~CVBundleValue() {
    switch (type) {
        case kBool:
            VDelete(static_cast<int*>(data));
            break;
        case kNumber:
            VDelete(static_cast<double*>(data));
            break;
        case kString:
            VDelete(static_cast<CVString*>(data));
            break;
        case kBundle:
            VDelete(static_cast<CVBundle*>(data));
            break;
        case kNumberArray:
            VDelete(static_cast<NumberArray*>(data));
            break;
        case kStringArray:
            VDelete(static_cast<StringArray*>(data));
            break;
        case kBundleArray:
            VDelete(static_cast<BundleArray*>(data));
            break;
        default:
            break;
    }
    data = nullptr;
}

namespace _tamor_vi {

namespace {

// cJSON takes its memory from the engine allocator.
void* JsonAlloc(size_t n) { return n > INT_MAX ? nullptr : VMALLOC(n); }
void JsonFree(void* p) { VFREE(p); }

// The hooks are global to cJSON, so they have to be in place before the first node is allocated:
// memory taken with one allocator must not be released with another. call_once also holds back
// other threads until the installation is done.
void UseEngineAllocator() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A local is enough, since cJSON copies the function pointers out of it.
        cJSON_Hooks hooks{JsonAlloc, JsonFree};
        cJSON_InitHooks(&hooks);
    });
}

// Bundle JSON is GBK text. It reaches cJSON as UTF-8 all the same: GBK trail
// bytes include 0x5C, which cJSON would take for the backslash of an escape
// both when parsing and when printing. Going through GBK first keeps the
// character set of GBK text: what GBK cannot hold is dropped, and one-way
// mappings land on their GBK character.
char* JsonUtf8(const CVString& s) {
    CVString normal;
    if (!s.IsEmpty()) {
        // The first call, without a buffer, just measures; the second one converts. The extra byte
        // allocated is for the terminator, written at n, the length actually produced.
        int gbkLen = CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), nullptr, 0);
        char* gbk = static_cast<char*>(VMALLOC(gbkLen + 1));
        if (!gbk) return nullptr;
        int n = CVCMMap::WideCharToMultiByte(0, s.GetBuffer(), s.GetLength(), reinterpret_cast<unsigned char*>(gbk),
                                             gbkLen);
        gbk[n] = 0;
        normal = gbk;
        VFREE(gbk);
    }
    // An empty string, or one with nothing left after the trip through GBK, still yields an
    // allocated "". Null therefore means that memory ran out. The caller releases the result with
    // VFREE.
    int len = CVCMMap::StringToUtf8(normal, nullptr, 0);
    char* out = static_cast<char*>(VMALLOC(len + 1));
    if (!out) return nullptr;
    int n = len > 0 ? CVCMMap::StringToUtf8(normal, reinterpret_cast<unsigned char*>(out), len) : 0;
    out[n] = 0;
    return out;
}

// Tells how the strings inside a cJSON tree are encoded: a tree handed in by a caller holds GBK,
// one parsed here from JsonUtf8 output holds UTF-8.
enum TextKind { kGbkText, kUtf8Text };

// Null and empty text both give an empty string.
CVString FromJsonText(const char* s, TextKind kind) {
    CVString out;
    if (!s || !*s) return out;
    if (kind == kGbkText)
        out = s;
    else
        CVCMMap::Utf8ToString(out, reinterpret_cast<const unsigned char*>(s), static_cast<int>(std::strlen(s)));
    return out;
}

// A new value of the given type holding a default-constructed object.
template <typename T>
CVBundleValue* NewValue(int type, T*& held) {
    CVBundleValue* value = VNew(CVBundleValue, 1);
    if (!value) return nullptr;
    // held is a view into the new value, which owns the object. The caller fills it after the
    // return and must not use it when the result is null.
    held = VNew(T, 1);
    if (!held) {
        VDelete(value);
        return nullptr;
    }
    value->data = held;
    value->type = type;
    return value;
}

// T has to be the type the destructor expects for this tag, as the compiler can't check the pair:
// kBool goes with int and kNumber with double, so int and float arguments are cast to double
// first. Returns null if the value couldn't be created.
template <typename T>
CVBundleValue* CopyValue(int type, const T& v) {
    CVBundleValue* value = CVBundleValue::CreatValueTempl(v);
    if (value) value->type = type;
    return value;
}

// Declared ahead because objects nest: reading a member may need to read a whole object again.
int FillFromJson(CVBundle& b, const cJSON* node, TextKind kind);

// The first element decides the kind, and the others must agree. [1, "a"] and [] both give null,
// which makes the caller skip the member.
CVBundleValue* ArrayToValue(const cJSON* node, TextKind kind) {
    const cJSON* first = node->child;
    if (!first) return nullptr;
    if (cJSON_IsObject(first)) {
        // The whole array is checked before anything is allocated, so a mismatch can return
        // without cleaning up.
        for (const cJSON* e = first; e; e = e->next)
            if (!cJSON_IsObject(e)) return nullptr;
        BundleArray* arr;
        CVBundleValue* v = NewValue(CVBundleValue::kBundleArray, arr);
        if (!v) return nullptr;
        for (const cJSON* e = first; e; e = e->next) {
            CVBundle sub;
            FillFromJson(sub, e, kind);
            arr->Add(sub);
        }
        return v;
    }
    if (cJSON_IsString(first)) {
        for (const cJSON* e = first; e; e = e->next)
            if (!cJSON_IsString(e)) return nullptr;
        StringArray* arr;
        CVBundleValue* v = NewValue(CVBundleValue::kStringArray, arr);
        if (!v) return nullptr;
        for (const cJSON* e = first; e; e = e->next) {
            // The array type takes its argument as a non-const reference, so a named string is
            // passed and not a temporary.
            CVString s = FromJsonText(e->valuestring, kind);
            arr->Add(s);
        }
        return v;
    }
    if (cJSON_IsNumber(first)) {
        // One number out of range rejects the whole array: [1, 1e999] gives null rather than a
        // shortened list.
        for (const cJSON* e = first; e; e = e->next)
            if (!cJSON_IsNumber(e) || !std::isfinite(e->valuedouble)) return nullptr;
        NumberArray* arr;
        CVBundleValue* v = NewValue(CVBundleValue::kNumberArray, arr);
        if (!v) return nullptr;
        for (const cJSON* e = first; e; e = e->next) {
            double d = e->valuedouble;
            arr->Add(d);
        }
        return v;
    }
    return nullptr;  // booleans, nulls, arrays
}

// Null means there is nothing to store, whether the JSON kind has no counterpart or memory ran
// out. The caller doesn't distinguish the two.
CVBundleValue* NodeToValue(const cJSON* node, TextKind kind) {
    if (cJSON_IsBool(node)) return CopyValue(CVBundleValue::kBool, cJSON_IsTrue(node) ? 1 : 0);
    // A number beyond the double range reads as infinite, which JSON cannot
    // write back: skipped like the other values a bundle cannot hold.
    if (cJSON_IsNumber(node))
        return std::isfinite(node->valuedouble) ? CopyValue(CVBundleValue::kNumber, node->valuedouble) : nullptr;
    if (cJSON_IsString(node)) return CopyValue(CVBundleValue::kString, FromJsonText(node->valuestring, kind));
    if (cJSON_IsObject(node)) {
        CVBundle* sub;
        CVBundleValue* v = NewValue(CVBundleValue::kBundle, sub);
        // Filled in place, so a nested object isn't built first and then copied.
        if (v) FillFromJson(*sub, node, kind);
        return v;
    }
    if (cJSON_IsArray(node)) return ArrayToValue(node, kind);
    return nullptr;  // null
}

}  // namespace

// Lets the JSON reader store the values it builds.
struct CVBundleJsonAccess {
    static void Put(CVBundle& b, const CVString& key, CVBundleValue* v);
};

namespace {

// Adds to whatever b already holds and doesn't clear it. Returns 0 just when the node isn't an
// object; skipped members still give 1. For a repeated name the last storable value wins:
// {"a":1,"a":2} leaves 2, but {"a":1,"a":null} leaves 1, because the null never reaches Put.
int FillFromJson(CVBundle& b, const cJSON* node, TextKind kind) {
    if (!node || !cJSON_IsObject(node)) return 0;
    for (const cJSON* m = node->child; m; m = m->next) {
        CVBundleValue* v = NodeToValue(m, kind);
        if (!v) continue;
        if (!m->string || !*m->string) {
            // Ownership passes to the bundle in Put, so a value without a name has to be released
            // here.
            VDelete(v);
            continue;
        }
        CVBundleJsonAccess::Put(b, FromJsonText(m->string, kind), v);
    }
    return 1;
}

cJSON* BundleToJson(const CVBundle& b);

// The caller owns the returned node. Null is a failure, and BundleToJson gives up the whole output
// on it. A NaN or an empty array anywhere inside therefore makes serialization fail, whereas the
// reader merely skips values it can't hold.
cJSON* ValueToJson(const CVBundleValue* v) {
    switch (v->type) {
        case CVBundleValue::kBool:
            return cJSON_CreateBool(*static_cast<const int*>(v->data) != 0);
        case CVBundleValue::kNumber: {
            // JSON has no infinity or NaN (the printer would write null).
            double d = *static_cast<const double*>(v->data);
            return std::isfinite(d) ? cJSON_CreateNumber(d) : nullptr;
        }
        case CVBundleValue::kString: {
            char* s = JsonUtf8(*static_cast<const CVString*>(v->data));
            if (!s) return nullptr;
            cJSON* node = cJSON_CreateString(s);
            // cJSON_CreateString made its own copy, so the buffer can go at once.
            VFREE(s);
            return node;
        }
        case CVBundleValue::kBundle:
            return BundleToJson(*static_cast<const CVBundle*>(v->data));
        case CVBundleValue::kNumberArray: {
            const auto* arr = static_cast<const NumberArray*>(v->data);
            if (arr->GetSize() == 0) return nullptr;
            for (int i = 0; i < arr->GetSize(); ++i)
                if (!std::isfinite((*arr)[i])) return nullptr;
            return cJSON_CreateDoubleArray(arr->GetData(), arr->GetSize());
        }
        case CVBundleValue::kStringArray: {
            const auto* arr = static_cast<const StringArray*>(v->data);
            if (arr->GetSize() == 0) return nullptr;
            cJSON* node = cJSON_CreateArray();
            if (!node) return nullptr;
            for (int i = 0; i < arr->GetSize(); ++i) {
                char* s = JsonUtf8((*arr)[i]);
                cJSON* item = s ? cJSON_CreateString(s) : nullptr;
                VFREE(s);
                // Once added, the item belongs to the array and goes with it. Until then it is
                // separate, so the failure path deletes both; cJSON_Delete accepts null.
                if (!item || !cJSON_AddItemToArray(node, item)) {
                    cJSON_Delete(item);
                    cJSON_Delete(node);
                    return nullptr;
                }
            }
            return node;
        }
        case CVBundleValue::kBundleArray: {
            const auto* arr = static_cast<const BundleArray*>(v->data);
            if (arr->GetSize() == 0) return nullptr;
            cJSON* node = cJSON_CreateArray();
            if (!node) return nullptr;
            for (int i = 0; i < arr->GetSize(); ++i) {
                cJSON* item = BundleToJson((*arr)[i]);
                if (!item || !cJSON_AddItemToArray(node, item)) {
                    cJSON_Delete(item);
                    cJSON_Delete(node);
                    return nullptr;
                }
            }
            return node;
        }
        default:
            return nullptr;
    }
}

// All or nothing: the result is a complete object owned by the caller, or null with everything
// built so far deleted.
cJSON* BundleToJson(const CVBundle& b) {
    cJSON* obj = cJSON_CreateObject();
    if (!obj) return nullptr;
    void* pos = b.GetStartPosition();
    while (pos) {
        CVString key;
        void* p = nullptr;
        b.GetNextAssoc(pos, key, p);
        if (!p) continue;
        char* name = JsonUtf8(key);
        cJSON* node = name ? ValueToJson(static_cast<const CVBundleValue*>(p)) : nullptr;
        // cJSON copies the name, so it can be freed whether or not the node was added.
        bool added = node && cJSON_AddItemToObject(obj, name, node);
        VFREE(name);
        if (!added) {
            // A node that wasn't attached isn't reached by deleting obj and needs its own delete.
            cJSON_Delete(node);
            cJSON_Delete(obj);
            return nullptr;
        }
    }
    return obj;
}

}  // namespace

void CVBundleJsonAccess::Put(CVBundle& b, const CVString& key, CVBundleValue* v) { b.Put(key, v); }

// ---- CVBundle --------------------------------------------------------------

CVBundle::CVBundle() : CVMapStringToPtr(10) {}

// The base starts empty instead of being copied, since two maps holding the same value pointers
// would each delete them.
CVBundle::CVBundle(const CVBundle& other) : CVMapStringToPtr(10) { *this = other; }

// The map stores bare void pointers, so the values have to be deleted before the base goes away.
CVBundle::~CVBundle() { Clear(); }

CVBundle& CVBundle::operator=(const CVBundle& other) {
    // Without this check, Clear would destroy the source before it is read.
    if (this == &other) return *this;
    Clear();
    void* pos = other.GetStartPosition();
    while (pos) {
        CVString key;
        void* p = nullptr;
        other.GetNextAssoc(pos, key, p);
        const auto* v = static_cast<const CVBundleValue*>(p);
        if (!v) continue;
        CVBundleValue* copy = nullptr;
        // CopyValue needs the static type, so the tag is turned back into one here. If a copy
        // can't be made, the key is left out and the rest is still copied.
        switch (v->type) {
            case CVBundleValue::kBool:
                copy = CopyValue(v->type, *static_cast<const int*>(v->data));
                break;
            case CVBundleValue::kNumber:
                copy = CopyValue(v->type, *static_cast<const double*>(v->data));
                break;
            case CVBundleValue::kString:
                copy = CopyValue(v->type, *static_cast<const CVString*>(v->data));
                break;
            case CVBundleValue::kBundle:
                copy = CopyValue(v->type, *static_cast<const CVBundle*>(v->data));
                break;
            case CVBundleValue::kNumberArray:
                copy = CopyValue(v->type, *static_cast<const NumberArray*>(v->data));
                break;
            case CVBundleValue::kStringArray:
                copy = CopyValue(v->type, *static_cast<const StringArray*>(v->data));
                break;
            case CVBundleValue::kBundleArray:
                copy = CopyValue(v->type, *static_cast<const BundleArray*>(v->data));
                break;
            default:
                break;
        }
        if (copy) Put(key, copy);
    }
    return *this;
}

void CVBundle::Clear() {
    void* pos = GetStartPosition();
    while (pos) {
        CVString key;
        void* p = nullptr;
        GetNextAssoc(pos, key, p);
        // The position has already moved on, and just the value is freed, not the map entry. Until
        // RemoveAll below, the map holds dangling pointers, so nothing may look up a key in
        // between.
        if (p) VDelete(static_cast<CVBundleValue*>(p));
    }
    RemoveAll();
}

void CVBundle::Remove(const CVString& key) {
    void* p = nullptr;
    if (!Lookup(key.GetBuffer(), p)) return;
    // Deleted first, because after RemoveKey the map no longer knows the pointer.
    if (p) VDelete(static_cast<CVBundleValue*>(p));
    RemoveKey(key.GetBuffer());
}

// Answers for a value of whatever type, so it can be 1 while a typed getter for the same key still
// returns its default.
int CVBundle::ContainsKey(const CVString& key) const {
    void* p = nullptr;
    return Lookup(key.GetBuffer(), p) ? 1 : 0;
}

// Appends to out without clearing it, in the map's walk order rather than insertion order.
void CVBundle::GetKeys(CVArray<CVString, CVString&>& out) const {
    void* pos = GetStartPosition();
    while (pos) {
        CVString key;
        void* p = nullptr;
        GetNextAssoc(pos, key, p);
        out.Add(key);
    }
}

// Takes ownership of value. Removing first frees the old value, which SetAt would otherwise
// overwrite. A null value just removes the key, so a setter whose copy failed leaves the key
// absent instead of keeping the old content.
void CVBundle::Put(const CVString& key, CVBundleValue* value) {
    Remove(key);
    if (value) SetAt(key.GetBuffer(), value);
}

// The type must match exactly and nothing is converted: after SetInt(key, 1), GetBool(key) finds
// no bool and returns 0.
const CVBundleValue* CVBundle::Find(const CVString& key, int type) const {
    void* p = nullptr;
    if (!Lookup(key.GetBuffer(), p) || !p) return nullptr;
    const auto* v = static_cast<const CVBundleValue*>(p);
    return v->type == type ? v : nullptr;
}

void CVBundle::SetBool(const CVString& key, int value) { Put(key, CopyValue(CVBundleValue::kBool, value)); }

// A double holds every 32-bit int exactly, so GetInt returns the same number.
void CVBundle::SetInt(const CVString& key, int value) {
    Put(key, CopyValue(CVBundleValue::kNumber, static_cast<double>(value)));
}

// Widening is exact, but it keeps the float's rounding: 0.1f read through GetDouble is about
// 0.100000001, not 0.1.
void CVBundle::SetFloat(const CVString& key, float value) {
    Put(key, CopyValue(CVBundleValue::kNumber, static_cast<double>(value)));
}

void CVBundle::SetDouble(const CVString& key, double value) { Put(key, CopyValue(CVBundleValue::kNumber, value)); }

void CVBundle::SetString(const CVString& key, const CVString& value) {
    // The copy is made as an argument, before Put deletes the old value, so value may be the
    // string now stored under this key.
    Put(key, CopyValue(CVBundleValue::kString, value));
}

void CVBundle::SetBundle(const CVString& key, const CVBundle& value) {
    // A copy first: value may be this bundle or live inside it.
    CVBundleValue* v = CopyValue(CVBundleValue::kBundle, value);
    Put(key, v);
}

void CVBundle::SetBundleArray(const CVString& key, const CVArray<CVBundle, CVBundle&>& value) {
    // Copied before Put for the same reason as in SetBundle: the array may be the one being
    // replaced.
    CVBundleValue* v = CopyValue(CVBundleValue::kBundleArray, value);
    Put(key, v);
}

int CVBundle::GetBool(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kBool);
    return v ? *static_cast<const int*>(v->data) : 0;
}

int CVBundle::GetInt(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kNumber);
    if (!v) return 0;
    double d = *static_cast<const double*>(v->data);
    // Converting a double outside the int range is undefined; JSON numbers
    // from outside can be anything, so clamp.
    if (d != d) return 0;
    // The bounds lie one beyond the int range because the cast drops the fraction: 2147483647.5 is
    // below INT_MAX + 1.0 and still converts to INT_MAX. Both bounds are exact as doubles.
    if (d <= INT_MIN - 1.0) return INT_MIN;
    if (d >= INT_MAX + 1.0) return INT_MAX;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int>(d);
}

float CVBundle::GetFloat(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kNumber);
    return v ? static_cast<float>(*static_cast<const double*>(v->data)) : 0.0f;
}

double CVBundle::GetDouble(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kNumber);
    return v ? *static_cast<const double*>(v->data) : 0.0;
}

// Null if the key is missing or holds another type. The pointer belongs to the bundle and lasts
// until the key is set again or removed, or the bundle is cleared, assigned to or destroyed. The
// same goes for the other getters that return pointers.
const CVString* CVBundle::GetString(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kString);
    return v ? static_cast<const CVString*>(v->data) : nullptr;
}

const CVBundle* CVBundle::GetBundle(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kBundle);
    return v ? static_cast<const CVBundle*>(v->data) : nullptr;
}

const CVArray<double, double&>* CVBundle::GetDoubleArray(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kNumberArray);
    return v ? static_cast<const NumberArray*>(v->data) : nullptr;
}

const CVArray<CVBundle, CVBundle&>* CVBundle::GetBundleArray(const CVString& key) const {
    const CVBundleValue* v = Find(key, CVBundleValue::kBundleArray);
    return v ? static_cast<const BundleArray*>(v->data) : nullptr;
}

// The tree stays with the caller, and nothing in the bundle points into it afterwards. It is just
// read, so the allocator hooks aren't needed here.
int CVBundle::InitWithJson(const cJSON* node) { return FillFromJson(*this, node, kGbkText); }

int CVBundle::InitWithString(const CVString& text) {
    UseEngineAllocator();
    char* utf8 = JsonUtf8(text);
    if (!utf8) return 0;
    cJSON* root = cJSON_Parse(utf8);
    VFREE(utf8);
    // Text that doesn't parse leaves the bundle as it was. Text that parses to something other
    // than an object, such as [1], also returns 0, from FillFromJson.
    if (!root) return 0;
    int r = FillFromJson(*this, root, kUtf8Text);
    cJSON_Delete(root);
    return r;
}

int CVBundle::SerializeToString(CVString& out) const {
    UseEngineAllocator();
    cJSON* obj = BundleToJson(*this);
    if (!obj) return 0;
    char* text = cJSON_Print(obj);
    // The printed text is a separate block, so the tree can be released before it is converted.
    cJSON_Delete(obj);
    if (!text) return 0;
    CVString result;
    int ok = CVCMMap::Utf8ToString(result, reinterpret_cast<const unsigned char*>(text),
                                   static_cast<int>(std::strlen(text)));
    // The text was allocated through the hooks, so it goes back through cJSON_free, which uses the
    // matching release function.
    cJSON_free(text);
    if (!ok) return 0;
    // out is assigned just on success; on the failure paths the caller's string keeps its content.
    out = result;
    return 1;
}

}  // namespace _tamor_vi
