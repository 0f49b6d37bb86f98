// `tamor-navi appstore`: the application's key-value stores (property lists
// under the Library folder's "QNaviCaches"): clears and sets values, saves
// every store and prints them all as JSON.
#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/common/QLiteStorage.h"
#include "app/common/QNaviLiteStorage.h"
#include "cli/Command.h"
#include "cli/HeldStores.h"

namespace tamor_cli {

namespace {

using tamor_platform::PlistValue;

// Gives both the accepted names and the order of the printed JSON. A store added here also needs a
// branch in RunAppstore's dict, which takes any name it does not test for as offline, and a row in
// its table of saves.
const char* const kStores[] = {"navi-global", "navi-user", "common", "map", "offline"};

OptionSpec AppstoreSpec() {
    OptionSpec s("appstore", "change and show the application's key-value stores");
    s.Value("library", "DIR", "the Library folder the stores live in (required; QNaviCaches is made in it)")
        .Value("user", "ID", "the user whose store navi-user is (default defaultUser)")
        .Value("set", "STORE:KEY=VALUE",
               "store VALUE under KEY (may repeat); VALUE i:N is an integer, r:X a real, b:true or b:false a "
               "boolean, anything else text")
        .Value("clear", "STORE", "empty the store before the values are set (may repeat)")
        .Positional("dump", {"dump   apply the changes, save every store and print them all as JSON"})
        .Notes(
            "STORE is navi-global, navi-user, common, map or offline. The common, map and offline stores get\n"
            "their version key (\"1\") when they are made. Data prints as {\"data\": HEX}, dates as\n"
            "{\"date\": SECONDS SINCE 1970}. Refused while a run of the application holds the Library folder.\n");
    return s;
}

// Compares whole names with their case, so "Map" is not known.
bool KnownStore(const std::string& s) {
    for (const char* k : kStores)
        if (s == k) return true;
    return false;
}

// One parsed --set. It holds its own copies, so that the complete list can be checked before a
// store is opened.
struct Change {
    std::string store, key;
    PlistValue value;
};

// "STORE:KEY=VALUE" into a change; the reason when it is not one.
bool ParseSet(const std::string& text, Change* out, std::string* why) {
    // The first colon ends the store and the first "=" after it ends the key; later ones belong to
    // the value. "map:zoom=i:12" gives store "map", key "zoom" and the integer 12, while
    // "common:a=b=c" gives key "a" and the text "b=c".
    const std::size_t colon = text.find(':');
    const std::size_t eq = colon == std::string::npos ? std::string::npos : text.find('=', colon + 1);
    if (colon == std::string::npos || eq == std::string::npos) {
        *why = "--set takes STORE:KEY=VALUE, not " + text;
        return false;
    }
    out->store = text.substr(0, colon);
    out->key = text.substr(colon + 1, eq - colon - 1);
    const std::string v = text.substr(eq + 1);
    if (!KnownStore(out->store)) {
        *why = "unknown store " + out->store + " (navi-global, navi-user, common, map or offline)";
        return false;
    }
    if (out->key.empty()) {
        *why = "--set " + text + " names no key";
        return false;
    }
    // The prefix chooses the type and is cut off before the rest is parsed. A value with a known
    // prefix and a bad rest is refused, not stored as text.
    if (v.rfind("i:", 0) == 0) {
        long long n = 0;
        if (!ParseInteger(v.substr(2), INT64_MIN, INT64_MAX, &n)) {
            *why = "--set " + text + ": i: takes a whole number";
            return false;
        }
        out->value = PlistValue::Integer(n);
    } else if (v.rfind("r:", 0) == 0) {
        double r = 0;
        if (!ParseNumber(v.substr(2), &r)) {
            *why = "--set " + text + ": r: takes a decimal number";
            return false;
        }
        out->value = PlistValue::Real(r);
    } else if (v.rfind("b:", 0) == 0) {
        // The whole value is compared, so "b:1" and "b:TRUE" are refused instead of being read as
        // one of the two.
        if (v != "b:true" && v != "b:false") {
            *why = "--set " + text + ": b: takes true or false";
            return false;
        }
        out->value = PlistValue::Boolean(v == "b:true");
    } else {
        // Also the way of an empty value: "common:name=" stores an empty text under "name".
        out->value = PlistValue(v);
    }
    return true;
}

// Builds a new node that the caller owns. Adding it to an array or object passes the ownership on,
// so a single cJSON_Delete of the root frees the whole tree.
cJSON* ToJson(const PlistValue& v) {
    switch (v.type()) {
        case PlistValue::Type::String:
            return cJSON_CreateString(v.stringValue().c_str());
        case PlistValue::Type::Integer:
            // cJSON keeps numbers as doubles, so an integer beyond 2^53 may print with changed
            // last digits; the store itself keeps the exact value.
            return cJSON_CreateNumber(static_cast<double>(v.integerValue()));
        case PlistValue::Type::Real:
            // JSON has no notation for infinity or NaN, so both are shown as null.
            return std::isfinite(v.realValue()) ? cJSON_CreateNumber(v.realValue()) : cJSON_CreateNull();
        case PlistValue::Type::Boolean:
            return cJSON_CreateBool(v.booleanValue());
        case PlistValue::Type::Date: {
            // Wrapped in an object so that a date can be told from a plain number in the output.
            cJSON* o = cJSON_CreateObject();
            cJSON_AddNumberToObject(o, "date", v.dateValue());
            return o;
        }
        case PlistValue::Type::Data: {
            static const char kHex[] = "0123456789abcdef";
            std::string hex;
            // The unsigned type keeps the shift from dragging a sign along: byte 0xAF gives index
            // 10 and then 15, printed as "af".
            for (unsigned char c : v.dataValue()) {
                hex += kHex[c >> 4];
                hex += kHex[c & 15];
            }
            cJSON* o = cJSON_CreateObject();
            cJSON_AddStringToObject(o, "data", hex.c_str());
            return o;
        }
        case PlistValue::Type::Array: {
            cJSON* a = cJSON_CreateArray();
            for (const PlistValue& item : v.arrayValue()) cJSON_AddItemToArray(a, ToJson(item));
            return a;
        }
        case PlistValue::Type::Dictionary: {
            cJSON* o = cJSON_CreateObject();
            for (const auto& kv : v.dictionaryValue()) cJSON_AddItemToObject(o, kv.first.c_str(), ToJson(kv.second));
            return o;
        }
        // Neither type has a JSON form here, and both end as null. They are listed instead of
        // caught by a default, so that a compiler can warn when a new type is added.
        case PlistValue::Type::Null:
        case PlistValue::Type::Object:
            break;
    }
    return cJSON_CreateNull();
}

int RunAppstore(const Args& a) {
    const OptionSpec spec = AppstoreSpec();
    if (!a.Has("library")) return UsageError(spec, "--library is required");
    const std::string library = a.Get("library");
    if (library.empty()) return UsageError(spec, "--library names no folder");
    const std::vector<std::string>& words = a.Positional();
    if (words.empty()) return UsageError(spec, "no command given (dump)");
    if (words.size() > 1 || words[0] != "dump") return UsageError(spec, "unknown command " + words[0]);

    // All changes are parsed, and the names to clear are checked, before a store is opened. One
    // mistake on the command line therefore leaves every store as it was.
    std::vector<Change> changes;
    for (const std::string& text : a.All("set")) {
        Change c;
        std::string why;
        if (!ParseSet(text, &c, &why)) return UsageError(spec, why);
        changes.push_back(std::move(c));
    }
    for (const std::string& store : a.All("clear"))
        if (!KnownStore(store))
            return UsageError(spec, "unknown store " + store + " (navi-global, navi-user, common, map or offline)");

    // The user's file name is made from the id: one that could name a file
    // elsewhere is refused.
    const std::string user = a.Get("user");
    if (!QNaviLiteStorage::isValidUserID(user))
        return UsageError(spec, "--user " + user + " is no plain name (\"/\", \"\\\" and \"..\" are refused)");

    // Taken before the stores are constructed, so that a run of the application and this command
    // do not write the same files.
    if (!HoldStores("appstore", library)) return 1;
    QNaviLiteStorage navi(library);
    // Comes before the first use of the user store, so that navi-user below means the store of the
    // chosen user.
    if (a.Has("user")) navi.switchToUserID(user);
    QCommonLiteStorage common(library);
    QMapLiteStorage map(library);
    QNaviOfflineStorage offline(library);
    // An empty path is the sign that the folder is not there and could not be made. It is tested
    // before the changes, which could not be saved anyway.
    if (navi.dbPath(std::string()).empty()) {
        std::fprintf(stderr, "tamor-navi appstore: %s/QNaviCaches cannot be made\n", library.c_str());
        return 1;
    }
    // Returns the live dictionary, not a copy: clearing and setting act on the store in memory,
    // and saving writes it out. The stated return type matters, because a deduced one would drop
    // the reference.
    auto dict = [&](const std::string& store) -> QMutableDictionary& {
        if (store == "navi-global") return navi.getGlobalLiteStorage();
        if (store == "navi-user") return navi.getUserLiteStorage();
        if (store == "common") return common.getStorage();
        if (store == "map") return map.getStorage();
        return offline.getStorage();
    };
    // Clearing precedes setting whatever their order on the command line: "--set map:a=i:1 --clear
    // map" ends with a = 1 in an otherwise emptied store.
    for (const std::string& store : a.All("clear")) dict(store).removeAllValues();
    for (const Change& c : changes) dict(c.store).setValue(c.value, c.key);

    // Filling the table performs the saves, one after another. A store that fails does not keep
    // the later ones from being saved, and each failure is named afterwards.
    const struct {
        const char* name;
        bool saved;
    } saves[] = {
        {"navi-global", navi.saveGlobalLiteStorage()},
        {"navi-user", navi.saveUserLiteStorage()},
        {"common", common.saveStorage()},
        {"map", map.saveStorage()},
        {"offline", offline.saveStorage()},
    };
    int status = 0;
    for (const auto& s : saves)
        if (!s.saved) {
            std::fprintf(stderr, "tamor-navi appstore: the %s store cannot be saved under %s\n", s.name,
                         library.c_str());
            status = 1;
        }

    cJSON* root = cJSON_CreateObject();
    // Prints the stores as they are in memory after the changes, also when one could not be saved;
    // the exit status tells of that.
    for (const char* store : kStores) cJSON_AddItemToObject(root, store, ToJson(PlistValue(dict(store).copy())));
    cJSON_AddStringToObject(root, "user", navi.userID().c_str());
    char* text = cJSON_Print(root);
    // cJSON_Print gives null when it has no memory for the text; an empty object is printed then,
    // so the output is still JSON.
    std::printf("%s\n", text ? text : "{}");
    cJSON_free(text);
    cJSON_Delete(root);
    return status;
}

TamorCommand appstoreCmd("appstore", AppstoreSpec, RunAppstore);

}  // namespace

}  // namespace tamor_cli
