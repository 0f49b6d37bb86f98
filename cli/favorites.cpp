// `tamor-navi favorites`: the favourites database of a Documents folder
// ("favpoi.sdb"), through the favourites functions of the flat API where
// they have the operation (add, update, delete, count) and through the
// store itself for the rest (get, find, exists, list in pinyin order).
#include <cJSON.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Failure.h"
#include "cli/HeldStores.h"
#include "cli/PathLength.h"
#include "engine/guidance/util/NaviText.h"
#include "logic/src/navi_logic_favorite.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

namespace fav = navi_engine_favorite;

// Runs one subcommand on the favourites database and turns its outcome into a result line,
// optional items and an exit status. RunFavorites checks the words and options first, lets
// ParseArguments fill one zeroed item record and a kind, then starts the base library, creates the
// store handle and passes all of it to RunOnStore. That function sends changes and counts to the
// flat API, asks the store itself about existence, and leaves the other reads to ReadItems. The
// two layers number success differently, 0 for the flat API and 1 for the store, so each result is
// tested and worded by its own layer's rules.
OptionSpec FavoritesSpec() {
    OptionSpec s("favorites", "add, change, find and list the favourite places of a Documents folder");
    s.Value("docs", "DIR", "the Documents folder (the database is DIR/favpoi.sdb; required)")
        .Value("alias", "A", "add, update: the alias (at most 31 characters)")
        .Value("desc", "D", "add, update: the description (at most 63)")
        .Value("addr", "A", "add, update: the address (at most 127)")
        .Value("tel", "T", "add, update: the telephone numbers (at most 63)")
        .Flag("json",
              "get, find, list: print the items as JSON: "
              "[{\"id\",\"type\",\"lon\",\"lat\",\"name\",\"alias\",\"desc\",\"addr\",\"tel\"}]")
        .Positional("CMD [ARG...]",
                    {"add ID KIND LON LAT NAME     store a new item (KIND 1 or 2)",
                     "update ID KIND LON LAT NAME  change the kind and the texts of an item",
                     "delete ID                    remove an item", "get ID                       the item of an id",
                     "find NAME                    the first item of that name",
                     "exists NAME LON LAT          the id of the item at that place",
                     "count [KIND]                 items of a kind (1, 2, or 3 for all; default 3)",
                     "list KIND                    the items of a kind in the order of their initials"})
        .Notes(
            "ID, LON and LAT are unsigned 32-bit integers (LON and LAT as the caller's map stores them).\n"
            "Each command first prints its result code and its text (add, update, delete and count the\n"
            "flat API's: 0 success, 1 failure; get, find, exists and list the store's: 1 success, 2\n"
            "failure, 3 invalid argument, 5 no such id), exists also the id; with --json the code goes to\n"
            "standard error and standard output holds only the JSON. The exit status is 0 only on success.\n"
            "The name and position of an item cannot be changed by update. add, update and delete are refused\n"
            "while a run of the application holds the Documents folder.\n");
    return s;
}

// The bounds count the words after the command word, so "count" alone has 0 arguments and "count
// 2" has 1.
struct Cmd {
    const char* name;
    std::size_t minArgs, maxArgs;
    const char* words;  // the arguments, as the help names them
};
// The parsers index args without checking its size and rely on these bounds. A new row also needs
// a branch in ParseArguments and in RunOnStore or ReadItems; without one it ends as a plain store
// failure.
const Cmd kCmds[] = {{"add", 5, 5, "ID KIND LON LAT NAME"},
                     {"update", 5, 5, "ID KIND LON LAT NAME"},
                     {"delete", 1, 1, "ID"},
                     {"get", 1, 1, "ID"},
                     {"find", 1, 1, "NAME"},
                     {"exists", 3, 3, "NAME LON LAT"},
                     {"count", 0, 1, "[KIND]"},
                     {"list", 1, 1, "KIND"}};

bool ParseU32(const std::string& s, uint32_t* out) {
    long long v = 0;
    // The value is parsed in 64 bits, so 4294967295 is accepted and 4294967296 is refused instead
    // of wrapping to 0. On failure *out keeps its old value.
    if (!ParseInteger(s, 0, 0xFFFFFFFFLL, &v)) return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// A text into a field of `units` UTF-16 units (terminator included).
bool SetText(const std::string& utf8, unsigned short* field, int units) {
    // A negative result means the text did not fit; with 32 units the longest text is 31 units and
    // the terminator.
    return navi::NUtf8ToWide(utf8.c_str(), field, units) >= 0;
}

// The text comes back as it went in, and as characters of the store's own
// range: the conversion keeps a character beyond U+FFFF (such as an emoji)
// as a surrogate pair and a byte that is no UTF-8 as a lone surrogate, and
// the store holds neither.
bool Holds(const std::string& utf8, const unsigned short* field) {
    // This scan is needed beside the comparison below, because a proper pair converts back
    // unchanged: U+1F600 becomes D83D DE00, and D83D already lies in the refused range.
    for (const unsigned short* p = field; *p; ++p)
        if (*p >= 0xD800 && *p < 0xE000) return false;
    return navi::NWideToUtf8(field) == utf8;
}

// The caller owns the returned object. cJSON keeps numbers as doubles, which hold every unsigned
// 32-bit id and coordinate exactly, and it copies the strings, so the temporaries may die at once.
cJSON* ItemJson(const fav::_NE_Favorite_POIItem_t& it) {
    cJSON* o = cJSON_CreateObject();
    cJSON_AddNumberToObject(o, "id", it.id);
    cJSON_AddNumberToObject(o, "type", it.type);
    cJSON_AddNumberToObject(o, "lon", it.position.unLongitude);
    cJSON_AddNumberToObject(o, "lat", it.position.unLatitude);
    cJSON_AddStringToObject(o, "name", navi::NWideToUtf8(it.name).c_str());
    cJSON_AddStringToObject(o, "alias", navi::NWideToUtf8(it.alias).c_str());
    cJSON_AddStringToObject(o, "desc", navi::NWideToUtf8(it.description).c_str());
    cJSON_AddStringToObject(o, "addr", navi::NWideToUtf8(it.address).c_str());
    cJSON_AddStringToObject(o, "tel", navi::NWideToUtf8(it.telephones).c_str());
    return o;
}

void PrintItems(const std::vector<fav::_NE_Favorite_POIItem_t>& items, bool json) {
    if (json) {
        cJSON* list = cJSON_CreateArray();
        // The array takes over each object, so the one cJSON_Delete of the list frees them all.
        // The printed text is a separate allocation with its own release.
        for (const auto& it : items) cJSON_AddItemToArray(list, ItemJson(it));
        char* text = cJSON_PrintUnformatted(list);
        std::printf("%s\n", text ? text : "[]");
        cJSON_free(text);
        cJSON_Delete(list);
        return;
    }
    // Plain output is one line per item with nine tab-separated columns, in the same order as the
    // JSON keys.
    for (const auto& it : items)
        std::printf("%u\t%d\t%u\t%u\t%s\t%s\t%s\t%s\t%s\n", it.id, it.type, it.position.unLongitude,
                    it.position.unLatitude, navi::NWideToUtf8(it.name).c_str(), navi::NWideToUtf8(it.alias).c_str(),
                    navi::NWideToUtf8(it.description).c_str(), navi::NWideToUtf8(it.address).c_str(),
                    navi::NWideToUtf8(it.telephones).c_str());
}

// The result line: on standard output, or on standard error when the
// output is JSON.
void PrintCode(int code, const char* text, bool toStderr, const std::string& extra = "") {
    // The extra text follows directly after the result text, so a caller that wants a gap passes
    // the leading space itself.
    std::fprintf(toStderr ? stderr : stdout, "%d %s%s\n", code, text, extra.c_str());
}

// The item of add and update: ID KIND LON LAT NAME and the texts of the
// options. -1 when they fit, else the usage error.
int ParseItem(const OptionSpec& spec, const Args& a, const std::vector<std::string>& args,
              fav::_NE_Favorite_POIItem_t* item) {
    long long k = 0;
    if (!ParseU32(args[0], &item->id)) return UsageError(spec, "ID is 0 to 4294967295");
    // Only the range of int32_t is checked, which makes the cast below lossless. A kind such as 7
    // passes here and reaches the flat API, while list and count narrow their kind in
    // ParseArguments.
    if (!ParseInteger(args[1], -2147483647LL - 1, 2147483647LL, &k)) return UsageError(spec, "KIND is a number");
    item->type = static_cast<int32_t>(k);
    if (!ParseU32(args[2], &item->position.unLongitude) || !ParseU32(args[3], &item->position.unLatitude))
        return UsageError(spec, "LON and LAT are 0 to 4294967295");
    // The unit counts must match the array sizes in the item record, terminator included, since
    // the conversion writes up to that many. An option left out is handled like an empty text, so
    // update sends that field empty, not marked as unchanged.
    const struct {
        const char* what;
        std::string text;
        unsigned short* field;
        int units;
    } fields[] = {{"NAME", args[4], item->name, 32},
                  {"--alias", a.Get("alias"), item->alias, 32},
                  {"--desc", a.Get("desc"), item->description, 64},
                  {"--addr", a.Get("addr"), item->address, 128},
                  {"--tel", a.Get("tel"), item->telephones, 64}};
    for (const auto& f : fields) {
        if (!SetText(f.text, f.field, f.units))
            return UsageError(spec,
                              std::string(f.what) + " is longer than " + std::to_string(f.units - 1) + " UTF-16 units");
        // The length check has to come first: this one reads the field up to its terminator and
        // compares it with the whole input.
        if (!Holds(f.text, f.field))
            return UsageError(spec, std::string(f.what) +
                                        " holds characters the favourites cannot store (beyond U+FFFF, such as "
                                        "emoji, or bytes that are not UTF-8)");
    }
    return -1;
}

// Every argument of the command, checked before the database is touched.
int ParseArguments(const OptionSpec& spec, const Args& a, const std::string& name, const std::vector<std::string>& args,
                   fav::_NE_Favorite_POIItem_t* item, long long* kind) {
    // -1 means "go on" here and in ParseItem, and anything from 0 up is an exit status to return
    // at once, so a usage error must never be negative.
    if (name == "add" || name == "update") return ParseItem(spec, a, args, item);
    if (name == "delete" || name == "get") {
        if (!ParseU32(args[0], &item->id)) return UsageError(spec, "ID is 0 to 4294967295");
    } else if (name == "find" || name == "exists") {
        if (!SetText(args[0], item->name, 32)) return UsageError(spec, "NAME is longer than 31 UTF-16 units");
        if (!Holds(args[0], item->name))
            return UsageError(spec, "NAME holds characters the favourites cannot store (beyond U+FFFF, such as emoji)");
        if (name == "exists" &&
            (!ParseU32(args[1], &item->position.unLongitude) || !ParseU32(args[2], &item->position.unLatitude)))
            return UsageError(spec, "LON and LAT are 0 to 4294967295");
    } else if (name == "count" && !args.empty()) {
        // Without an argument this branch is skipped and the caller's preset of 3, all kinds,
        // stays in force.
        if (!ParseInteger(args[0], 1, 3, kind)) return UsageError(spec, "KIND is 1, 2 or 3");
    } else if (name == "list") {
        if (!ParseInteger(args[0], 1, 2, kind)) return UsageError(spec, "KIND is 1 or 2");
    }
    return -1;
}

// get, find and list: the items read from the store, printed.
int ReadItems(fav::CNaviEngineFavoriteIF* store, const std::string& name, const fav::_NE_Favorite_POIItem_t& item,
              long long kind, bool json) {
    std::vector<fav::_NE_Favorite_POIItem_t> found;
    // The names exclude each other, so one branch at most replaces this failure value.
    int r = fav::NE_Ret_Favorite_Fail;
    fav::_NE_Favorite_POIItem_t got;
    if (name == "get") r = store->GetItemById(item.id, &got);
    if (name == "find") r = store->GetItemByName(item.name, &got);
    // This must stay ahead of the list branch. During list, r is still the failure value here;
    // after a successful list it would be success with the last item in got, and that item would
    // be added twice.
    if (r == fav::NE_Ret_Favorite_Success) found.push_back(got);
    if (name == "list") {
        int count = 0;
        // A count of 0 leaves r at success and gives an empty list. The first index that fails
        // ends the loop, and its code becomes the result of the whole command.
        r = store->GetItemCount(static_cast<int>(kind), &count);
        for (int i = 0; r == fav::NE_Ret_Favorite_Success && i < count; ++i) {
            r = store->GetItemByIndex(static_cast<int>(kind), static_cast<unsigned>(i), &got);
            if (r == fav::NE_Ret_Favorite_Success) found.push_back(got);
        }
    }
    PrintCode(r, fav::FavoriteResultText(r), json);
    const int status = r == fav::NE_Ret_Favorite_Success ? 0 : 1;
    // Items are printed only on full success: a list that breaks off at its third item prints none
    // of the first two, and with JSON standard output stays empty.
    if (status == 0) PrintItems(found, json);
    return status;
}

// The command run on the open store; the exit status.
int RunOnStore(void* handle, const std::string& name, fav::_NE_Favorite_POIItem_t& item, long long kind, bool json) {
    // The store pointer is borrowed from the handle and is used only before RunFavorites releases
    // it.
    fav::CNaviEngineFavoriteIF* store = static_cast<navi::CNLFavoriteControl*>(handle)->Store();
    if (name == "add" || name == "update" || name == "delete" || name == "count") {
        // Here 1 is the flat API's failure, whereas the same number from the store further down
        // means success.
        int r = 1, count = 0;
        if (name == "add") r = navi::NL_Favorite_AddItem(handle, &item);
        if (name == "update") r = navi::NL_Favorite_UpdateItem(handle, &item);
        if (name == "delete") r = navi::NL_Favorite_DeleteItem(handle, item.id);
        if (name == "count") r = navi::NL_Favorite_GetItemCount(handle, static_cast<int>(kind), &count);
        PrintCode(r, navi::NL_ResultText(r), false);
        if (name == "count" && r == 0) std::printf("%d\n", count);
        return r == 0 ? 0 : 1;
    }
    if (name == "exists") {
        // If the store writes no id, the result line ends in -1.
        int id = -1;
        const int r = store->IsItemExist(&item, &id);
        PrintCode(r, fav::FavoriteResultText(r), false, " " + std::to_string(id));
        return r == fav::NE_Ret_Favorite_Success ? 0 : 1;
    }
    return ReadItems(store, name, item, kind, json);
}

int RunFavorites(const Args& a) {
    const OptionSpec spec = FavoritesSpec();
    const std::vector<std::string>& pos = a.Positional();
    if (pos.empty()) return UsageError(spec, "no command given");
    // Stays null when no row matches, which is how an unknown command is told apart.
    const Cmd* cmd = nullptr;
    for (const Cmd& c : kCmds)
        if (pos[0] == c.name) cmd = &c;
    if (!cmd) return UsageError(spec, "unknown command " + pos[0]);
    const std::vector<std::string> args(pos.begin() + 1, pos.end());
    if (args.size() < cmd->minArgs || args.size() > cmd->maxArgs)
        return UsageError(spec, std::string(cmd->name) + " takes " + cmd->words + " (" +
                                    (args.size() < cmd->minArgs ? "missing" : "too many arguments") + ")");
    const std::string docs = a.Get("docs");
    if (docs.empty()) return UsageError(spec, "no Documents folder given (--docs DIR)");
    const std::string name = cmd->name;
    const bool json = a.Has("json");
    if (json && name != "get" && name != "find" && name != "list")
        return UsageError(spec, "--json goes with get, find and list");
    const bool texts = a.Has("alias") || a.Has("desc") || a.Has("addr") || a.Has("tel");
    if (texts && name != "add" && name != "update")
        return UsageError(spec, "--alias, --desc, --addr and --tel go with add and update");
    fav::_NE_Favorite_POIItem_t item;
    // Must precede ParseArguments, which fills only what the command takes: delete sets just the
    // id, and the rest of the record stays zero.
    std::memset(&item, 0, sizeof item);
    long long kind = 3;
    if (const int rc = ParseArguments(spec, a, name, args, &item, &kind); rc >= 0) return rc;
    // The hold is taken before the database is opened, and only by the commands that change it;
    // get, find, exists, count and list run without it.
    if ((name == "add" || name == "update" || name == "delete") && !HoldStores("favorites", docs)) return 1;

    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi favorites: the base library did not start\n");
        return 1;
    }
    navi::_NL_SubSys_InitParam_t record;
    std::memset(&record, 0, sizeof record);
    // A path that does not fit ends the command, so a shortened path never opens a different
    // folder.
    if (navi::NUtf8ToWide(docs.c_str(), record.szDataPath, navi::NL_DataPathUnits) < 0) {
        std::fprintf(stderr, "tamor-navi favorites: %s\n", PathTooLongText(docs, navi::NL_DataPathUnits - 1).c_str());
        return 1;
    }
    // Cleared so that a message found after the create call comes from that call and not from
    // earlier work.
    _tamor_vi::VClearLastFailure();
    void* handle = nullptr;
    if (navi::NL_Favorite_Create(&record, &handle) != 0) {
        std::fprintf(stderr, "tamor-navi favorites: the favourites store does not start\n");
        return 1;
    }
    // Why the store did not open, else why the change was not kept.
    std::string failure = _tamor_vi::VLastFailure().message;
    // The opening failure is already copied into a string, so clearing now leaves room to see
    // whether the command itself reports one.
    _tamor_vi::VClearLastFailure();
    const int status = RunOnStore(handle, name, item, kind, json);
    // The opening failure wins, since a command that fails on an unopened store only shows the
    // consequence. Either message is printed only when the status is not 0.
    if (failure.empty()) failure = _tamor_vi::VLastFailure().message;
    if (status != 0 && !failure.empty()) std::fprintf(stderr, "tamor-navi favorites: %s\n", failure.c_str());
    navi::NL_Favorite_Release(handle);
    return FinishOutput(status, "favorites");
}

// Constructed at program start, this object ties the command's name to its option description and
// its run function; nothing else here calls RunFavorites.
TamorCommand favoritesCmd("favorites", FavoritesSpec, RunFavorites);

}  // namespace

}  // namespace tamor_cli
