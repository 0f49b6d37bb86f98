/*
 * Keeps small secrets as a list of dictionaries in one property list file. Each operation loads
 * the whole list and picks items by an exact match of service, account and accessibility. Changes
 * then write the whole list back. One process-wide mutex is held from load to save, so two threads
 * cannot overwrite each other's change.
 */
#include "stats/TamorKeychain.h"

#include <mutex>

#include "platform/plist/Plist.h"
#include "stats/TamorStatPaths.h"

using tamor_platform::PlistValue;

const char* const TamorKeychain::kAccessibleAfterFirstUnlock = "ck";

namespace {

// Serialises the read-change-write of the file within the process.
std::mutex g_mutex;

// Callers hold g_mutex; it is not recursive, so the helpers must not lock it. Entries that are not
// dictionaries are dropped here and so vanish at the next save.
PlistValue::Array LoadItems() {
    PlistValue root;
    if (!tamor_platform::LoadPlist(TamorKeychain::path(), &root) || !root.isArray()) return {};
    PlistValue::Array items;
    for (const auto& item : root.arrayValue())
        if (item.isDictionary()) items.push_back(item);
    return items;
}

// Fails without writing when there is no data folder to write to.
bool SaveItems(const PlistValue::Array& items) {
    const std::string p = TamorKeychain::path();
    return !p.empty() && TamorStatWriteFileAtomically(p, tamor_platform::PlistToXml(PlistValue(items)), 0600);
}

bool Matches(const PlistValue& item, const std::string& service, const std::string& account,
             const std::string& accessible) {
    const auto& d = item.dictionaryValue();
    // A missing key reads as empty text, so an item without "acct" matches an empty account.
    auto text = [&](const char* key) {
        auto it = d.find(key);
        return it == d.end() ? std::string() : it->second.stringValue();
    };
    return text("svce") == service && text("acct") == account && text("pdmn") == accessible;
}

}  // namespace

std::string TamorKeychain::path() {
    const std::string dir = TamorStatDataDirectory();
    // The name is appended directly, so the folder must end in a slash.
    return dir.empty() ? "" : dir + "Keychain.plist";
}

bool TamorKeychain::copyMatching(const std::string& service, const std::string& account, const std::string& accessible,
                                 std::string* data) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& item : LoadItems()) {
        if (!Matches(item, service, account, accessible)) continue;
        auto it = item.dictionaryValue().find("v_Data");
        // A match without binary data is passed over and the search goes on. *data is written only
        // on success.
        if (it == item.dictionaryValue().end() || it->second.type() != PlistValue::Type::Data) continue;
        *data = it->second.dataValue();
        return true;
    }
    return false;
}

bool TamorKeychain::deleteItem(const std::string& service, const std::string& account, const std::string& accessible) {
    std::lock_guard<std::mutex> lock(g_mutex);
    PlistValue::Array items = LoadItems();
    PlistValue::Array kept;
    for (auto& item : items)
        if (!Matches(item, service, account, accessible)) kept.push_back(std::move(item));
    // Nothing matched, which counts as success and saves a write. Moving items out does not change
    // items.size(), so the comparison holds: 3 items with one match keep 2 and are saved.
    if (kept.size() == items.size()) return true;
    return SaveItems(kept);
}

bool TamorKeychain::addItem(const std::string& service, const std::string& account, const std::string& accessible,
                            const std::string& data) {
    std::lock_guard<std::mutex> lock(g_mutex);
    PlistValue::Array items = LoadItems();
    // An existing item is never replaced; to change its data, call deleteItem first.
    for (const auto& item : items)
        if (Matches(item, service, account, accessible)) return false;
    PlistValue::Dictionary d;
    d["class"] = "genp";
    d["svce"] = service;
    d["acct"] = account;
    d["pdmn"] = accessible;
    // Stored as the Data type, since copyMatching ignores an item whose value has another type.
    d["v_Data"] = PlistValue::Data(data);
    items.push_back(PlistValue(std::move(d)));
    return SaveItems(items);
}
