/*
 * Keeps a dictionary of settings in memory and carries it to and from a JSON file. Getters and
 * setters work on the memory copy, which is loaded on first use and again when the data folder
 * changes; only synchronize writes the file. Conversion runs through a cJSON tree in both
 * directions. One mutex guards the dictionary, the load state and the last failure text, and it is
 * recursive.
 */
#include "stats/TamorUserDefaults.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "stats/TamorStatPaths.h"
#include "vi/vos/vsi/VError.h"

using tamor_platform::PlistValue;

namespace {

// Builds the tree from the leaves up; the caller owns the result and must delete it. A kind
// without a JSON form gives null and its parent skips it, so in an array the later items move up
// one place.
cJSON* ToCJson(const PlistValue& v) {
    switch (v.type()) {
        case PlistValue::Type::String:
            return cJSON_CreateString(v.stringValue().c_str());
        case PlistValue::Type::Integer:
        case PlistValue::Type::Real:
            // Integers and reals both travel as a double, so whole numbers are exact up to 2^53.
            return cJSON_CreateNumber(v.realValue());
        case PlistValue::Type::Boolean:
            return cJSON_CreateBool(v.booleanValue());
        case PlistValue::Type::Array: {
            cJSON* a = cJSON_CreateArray();
            for (const auto& item : v.arrayValue())
                if (cJSON* c = ToCJson(item)) cJSON_AddItemToArray(a, c);
            return a;
        }
        case PlistValue::Type::Dictionary: {
            cJSON* o = cJSON_CreateObject();
            for (const auto& [k, item] : v.dictionaryValue())
                if (cJSON* c = ToCJson(item)) cJSON_AddItemToObject(o, k.c_str(), c);
            return o;
        }
        default:
            return nullptr;
    }
}

PlistValue FromCJson(const cJSON* c) {
    if (cJSON_IsString(c)) return PlistValue(std::string(c->valuestring));
    if (cJSON_IsBool(c)) return PlistValue::Boolean(cJSON_IsTrue(c));
    if (cJSON_IsNumber(c)) {
        const double d = c->valuedouble;
        // The limit lies just under 2^53, about 9.007e15, so the cast loses nothing and cannot
        // overflow. 1700000000123.0 comes back as an integer and 0.5 as a real.
        if (std::floor(d) == d && std::fabs(d) < 9.0e15) return PlistValue::Integer(static_cast<int64_t>(d));
        return PlistValue::Real(d);
    }
    if (cJSON_IsArray(c)) {
        PlistValue::Array a;
        for (const cJSON* i = c->child; i; i = i->next) a.push_back(FromCJson(i));
        return PlistValue(std::move(a));
    }
    if (cJSON_IsObject(c)) {
        PlistValue::Dictionary d;
        // Members are stored in file order, so of two with the same name the later one wins.
        for (const cJSON* i = c->child; i; i = i->next)
            if (i->string) d[i->string] = FromCJson(i);
        return PlistValue(std::move(d));
    }
    // JSON null ends here and becomes a null value, which readers of a key see just like a missing
    // key.
    return PlistValue();
}

}  // namespace

TamorUserDefaults& TamorUserDefaults::standardUserDefaults() {
    static TamorUserDefaults* defaults = new TamorUserDefaults();  // lives to the end, for late crash paths
    return *defaults;
}

std::string TamorUserDefaults::path() {
    const std::string dir = TamorStatDataDirectory();
    return dir.empty() ? "" : dir + "UserDefaults.json";
}

std::string TamorUserDefaults::ToJson(const PlistValue& value) {
    // The deleter frees the whole tree on each way out, including when printing fails.
    std::unique_ptr<cJSON, void (*)(cJSON*)> c(ToCJson(value), cJSON_Delete);
    if (!c) return "null";
    std::unique_ptr<char, void (*)(void*)> text(cJSON_PrintUnformatted(c.get()), cJSON_free);
    return text ? std::string(text.get()) : std::string("null");
}

bool TamorUserDefaults::FromJson(const std::string& text, PlistValue* out) {
    std::unique_ptr<cJSON, void (*)(cJSON*)> c(cJSON_ParseWithLength(text.data(), text.size()), cJSON_Delete);
    if (!c) {
        *out = PlistValue();
        return false;
    }
    *out = FromCJson(c.get());
    return true;
}

// The caller must hold mutex_. A changed path discards the values in memory, so changes not yet
// synchronized to the old folder are lost.
void TamorUserDefaults::loadLocked() {
    const std::string p = path();
    if (loaded_ && p == loadedPath_) return;
    // Set before the read, so that a missing or damaged file is tried once and not at each access.
    loaded_ = true;
    loadedPath_ = p;
    values_.clear();
    std::string text;
    // A file that cannot be read, as on a first run, quietly leaves the dictionary empty.
    if (p.empty() || !TamorStatReadFile(p, &text)) return;
    PlistValue v;
    if (FromJson(text, &v) && v.isDictionary()) {
        values_ = v.dictionaryValue();
    } else {
        // A damaged file starts over empty rather than stopping the library.
        std::fprintf(stderr, "%s: not a JSON dictionary, starting with empty user defaults\n", p.c_str());
    }
}

PlistValue TamorUserDefaults::objectForKey(const std::string& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    loadLocked();
    auto it = values_.find(key);
    return it == values_.end() ? PlistValue() : it->second;
}

std::string TamorUserDefaults::stringForKey(const std::string& key) {
    const PlistValue v = objectForKey(key);
    return v.isString() ? v.stringValue() : std::string();
}

// Changes the memory copy only; the file keeps its old content until synchronize is called.
void TamorUserDefaults::setObject(const std::string& key, const PlistValue& value) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    loadLocked();
    if (value.isNull())
        values_.erase(key);
    else
        values_[key] = value;
}

void TamorUserDefaults::removeObjectForKey(const std::string& key) { setObject(key, PlistValue()); }

bool TamorUserDefaults::synchronize() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Loading first matters: a write straight after a start or a reload would otherwise replace
    // the stored keys with an empty dictionary.
    loadLocked();
    if (loadedPath_.empty()) {
        writeFailure_ = "cannot write the user defaults: the statistics data folder cannot be made";
        return false;
    }
    if (!TamorStatWriteFileAtomically(loadedPath_, ToJson(PlistValue(values_)), 0600)) {
        // The failure record belongs to the thread and is overwritten by later failures, so it is
        // read at once, still under the lock.
        const _tamor_vi::VFailure& f = _tamor_vi::VLastFailure();
        writeFailure_ = f.message[0] ? std::string(f.message) : "cannot write " + loadedPath_;
        return false;
    }
    writeFailure_.clear();
    return true;
}

std::string TamorUserDefaults::writeFailure() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return writeFailure_;
}

// The old values stay in memory until the next access, when loadLocked clears them and reads the
// file.
void TamorUserDefaults::reload() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    loaded_ = false;
}
