// `tamor-navi places`: the user's places as the search and places pages
// keep them: favourites (through the favourites model over the started
// engine), the destination history and the home and office addresses (the
// property lists in the Documents folder), the search history, the usable
// cities and the district to search in, the text of a position, and the
// category table with the nearby page's hot categories (the search
// manager). The engine starts only for the commands that ask it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/logiccalls/NaviLogicCalls.h"
#include "app/offline/DownloadManager.h"
#include "app/offline/OfflineDownloadEngine.h"
#include "app/offline/OfflineResModel.h"
#include "app/search/QFavoriteModel.h"
#include "app/search/QPoiHistoryManager.h"
#include "app/search/QSearchManager.h"
#include "cli/Command.h"
#include "cli/EngineLaunch.h"
#include "cli/HeldStores.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "platform/device/Device.h"
#include "tools/datagen/RegionModel.h"

namespace tamor_cli {

namespace {

// One name for the option spec, the messages, the store holds, the engine start and the command's
// entry at the end, so they cannot drift apart.
constexpr const char* kCommand = "places";

// The word forms are listed here as help; Check enforces them. A new command needs an entry in
// both, a branch in RunPlaces and a decision there on whether it changes stored data.
OptionSpec PlacesSpec() {
    OptionSpec s(kCommand, "favourites, destination history, home and office, search history, cities and categories");
    DeclareMapFolderOptions(s)
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("location", "fix:LON,LAT", "cities: the receiver's fix (WGS-84 degrees; default: none)")
        .Flag("json", "print the result as JSON")
        .Value("type", "T", "fav add: the favourite's type, 1 or 2 (default 1)")
        .Value("alias", "A", "fav add: the alias, set by a rename after the add")
        .Value("addr", "A", "fav add: the address")
        .Value("tel", "T", "fav add: the telephone text")
        .Value("desc", "D", "history add: the description (address)")
        .Value("repeat", "K", "history add: K entries NAME1 ... NAMEK in one run (1 to 1000)")
        .Positional("CMD", {"fav add NAME LON LAT | fav list | fav count | fav find NAME LON LAT |",
                            "fav del NAME LON LAT | fav rename NAME LON LAT ALIAS | fav fill N |",
                            "history add NAME LON LAT | history list | history clear |",
                            "home set NAME LON LAT | home get | home del | office ... (as home) |",
                            "searches add TEXT... | searches list [FILTER] | searches clear |",
                            "cities | describe LON,LAT | catalog [NAME] | hot"})
        .Notes(
            "LON and LAT of fav, history, home and office are 1e-5 degree integers as the records hold\n"
            "them; describe takes GCJ-02 degrees. fav add prints the add code and its text (0 added, 1\n"
            "refused, 2 full, 3 no free space); fav fill adds N generated favourites (names 收藏1 ...).\n"
            "The engine starts for fav, cities and describe; with --data DIR the application's data is\n"
            "generated into DIR when it holds none (of --size and --seed). The exit status is 0 when the\n"
            "command did what it says, 1 otherwise (not found, refused, nothing stored). A command that changes\n"
            "what is stored is refused while a run of the application holds its folder (the Documents folder;\n"
            "the Library for searches).");
    return s;
}

// Gives 1 so that a command can end with return Fail(...). The message goes to standard error,
// leaving standard output to results.
int Fail(const std::string& why) {
    std::fprintf(stderr, "tamor-navi %s: %s\n", kCommand, why.c_str());
    return 1;
}

// True for a file or a folder alike, following symbolic links. A stat that fails for another
// reason, such as a parent folder without search permission, counts as absent too.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A place of the words: NAME LON LAT from w[at], the units checked when
// the words are validated.
struct PlaceWords {
    std::string name;
    long long lon = 0, lat = 0;
};

// Reads three words beginning at position at. For fav add X 11640000 3990000 with at 2 it gives
// the name X and 116.4 and 39.9 degrees in units of 1e-5. A list that is too short, a word that is
// not a number or one out of range gives false, and out may then be partly filled.
bool ParsePlace(const std::vector<std::string>& w, std::size_t at, bool unsignedUnits, PlaceWords* out) {
    if (w.size() < at + 3) return false;
    out->name = w[at];
    // Favourites keep their coordinates in unsigned 32-bit fields, so their range is 0 to
    // 0xFFFFFFFF. The other records take signed values, limited to 180 degrees of longitude
    // (18000000) and 90 of latitude (9000000).
    const long long maxLon = unsignedUnits ? 0xFFFFFFFFLL : 18000000, maxLat = unsignedUnits ? 0xFFFFFFFFLL : 9000000;
    return ParseInteger(w[at + 1], unsignedUnits ? 0 : -maxLon, maxLon, &out->lon) &&
           ParseInteger(w[at + 2], unsignedUnits ? 0 : -maxLat, maxLat, &out->lat);
}

// The command words and the options that go with them, checked before
// anything is read, written or started: "" when they are right, else what
// is wrong.
std::string Check(const Args& a, const std::vector<std::string>& w) {
    // Later code reads w[0], and the command functions w[1] and beyond, without looking at the
    // size again. The checks on the number of words in this function are what makes that valid.
    if (w.empty()) return "the command is missing (fav, history, home, office, searches, cities, ...)";
    const std::string& cmd = w[0];
    const std::string op = w.size() > 1 ? w[1] : "";
    const std::size_t n = w.size();
    // place and number are scratch: what counts here is whether the parse succeeds. The command
    // functions parse the same words again and skip the test because it has passed.
    PlaceWords place;
    std::string why;
    long long number = 0;
    // Options tied to one operation are refused elsewhere, so a misplaced one is reported and not
    // silently ignored. --repeat with history list, for example, ends here.
    for (const char* o : {"type", "alias", "addr", "tel"})
        if (a.Has(o) && !(cmd == "fav" && op == "add")) return std::string("--") + o + " goes with fav add";
    for (const char* o : {"desc", "repeat"})
        if (a.Has(o) && !(cmd == "history" && op == "add")) return std::string("--") + o + " goes with history add";
    if (a.Has("location") && cmd != "cities") return "--location goes with cities";
    if (a.Has("type") && !ParseInteger(a.Get("type"), 1, 2, &number)) return "--type takes 1 or 2";
    if (a.Has("repeat") && !ParseInteger(a.Get("repeat"), 1, 1000, &number)) return "--repeat takes 1 to 1000";
    if (cmd == "fav") {
        // n counts the command and the operation too, so 2 means no argument follows, and a NAME
        // LON LAT after them makes 5.
        if (op == "list" || op == "count") return n == 2 ? "" : "fav " + op + " takes no argument";
        if (op == "fill")
            return n == 3 && ParseInteger(w[2], 1, QFavoriteModel::kMaxFavorites, &number)
                       ? ""
                       : "fav fill N: N from 1 to 400";
        if (op == "add" || op == "find" || op == "del" || op == "rename") {
            const std::string words = op == "rename" ? "NAME LON LAT ALIAS" : "NAME LON LAT";
            if (n != (op == "rename" ? 6u : 5u)) return "fav " + op + " " + words;
            return ParsePlace(w, 2, true, &place) ? "" : "LON and LAT are whole numbers of 1e-5 degree from 0";
        }
        return "fav: add, list, count, find, del, rename or fill";
    }
    if (cmd == "history") {
        if (op == "list" || op == "clear") return n == 2 ? "" : "history " + op + " takes no argument";
        if (op == "add") {
            if (n != 5) return "history add NAME LON LAT";
            return ParsePlace(w, 2, false, &place) ? "" : "LON and LAT are whole numbers of 1e-5 degree";
        }
        return "history: add, list or clear";
    }
    if (cmd == "home" || cmd == "office") {
        if (op == "get" || op == "del") return n == 2 ? "" : cmd + " " + op + " takes no argument";
        if (op == "set") {
            if (n != 5) return cmd + " set NAME LON LAT";
            return ParsePlace(w, 2, false, &place) ? "" : "LON and LAT are whole numbers of 1e-5 degree";
        }
        return cmd + ": set, get or del";
    }
    if (cmd == "searches") {
        if (op == "add") return n >= 3 ? "" : "searches add TEXT...";
        if (op == "list") return n <= 3 ? "" : "searches list [FILTER]";
        if (op == "clear") return n == 2 ? "" : "searches clear takes no argument";
        return "searches: add, list or clear";
    }
    if (cmd == "cities" || cmd == "hot") return n == 1 ? "" : cmd + " takes no argument";
    if (cmd == "catalog") return n <= 2 ? "" : "catalog [NAME]";
    if (cmd == "describe") {
        double lon = 0, lat = 0;
        if (n != 2) return "describe LON,LAT (GCJ-02 degrees)";
        return ParsePosition(w[1], &lon, &lat, &why) ? "" : "describe: " + why;
    }
    return "unknown command '" + cmd + "'";
}

// Text goes through JsonQuoted and numbers are written bare. The keys differ from the field names
// in places: uid is poiID and alias is otherName. The coordinates stay the stored integers.
std::string FavJson(const QFavoriteItem& f) {
    return "{\"uid\":" + std::to_string(f.poiID) + ",\"type\":" + std::to_string(f.poiType) +
           ",\"lon\":" + std::to_string(f.poiLocation.unLongitude) +
           ",\"lat\":" + std::to_string(f.poiLocation.unLatitude) + ",\"name\":" + JsonQuoted(f.poiName) +
           ",\"alias\":" + JsonQuoted(f.otherName) + ",\"desc\":" + JsonQuoted(f.description) +
           ",\"addr\":" + JsonQuoted(f.address) + ",\"tel\":" + JsonQuoted(f.tel) + "}";
}

// One tab-separated line with no escaping, in a field order of its own. The description is left
// out here and appears in the JSON form alone.
std::string FavLine(const QFavoriteItem& f) {
    return f.poiName + "\t" + f.otherName + "\t" + std::to_string(f.poiLocation.unLongitude) + "\t" +
           std::to_string(f.poiLocation.unLatitude) + "\t" + std::to_string(f.poiType) + "\t" +
           std::to_string(f.poiID) + "\t" + f.address + "\t" + f.tel;
}

// A place without a guide point is written with 0,0 instead of following a null pointer. viewPoint
// is not consulted.
std::string PoiJson(const QMSearchPoiInfo& p) {
    const int lon = p.guidePoint ? p.guidePoint->longitude : 0, lat = p.guidePoint ? p.guidePoint->latitude : 0;
    return "{\"name\":" + JsonQuoted(p.strName) + ",\"alias\":" + JsonQuoted(p.strAliasName) +
           ",\"desc\":" + JsonQuoted(p.strDiscription) + ",\"lon\":" + std::to_string(lon) +
           ",\"lat\":" + std::to_string(lat) + ",\"id\":" + std::to_string(p.unID) + "}";
}

std::string PoiLine(const QMSearchPoiInfo& p) {
    const int lon = p.guidePoint ? p.guidePoint->longitude : 0, lat = p.guidePoint ? p.guidePoint->latitude : 0;
    return p.strName + "\t" + std::to_string(lon) + "\t" + std::to_string(lat) + "\t" + p.strDiscription;
}

// Expects items that are JSON already and joins them unquoted: 1 and 2 become [1,2], and no items
// give []. Callers quote their strings first.
std::string JsonList(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += (out.empty() ? "" : ",") + i;
    return "[" + out + "]";
}

// Takes both renderings ready made and prints one. An empty list still gives [] in JSON, while
// text mode prints nothing.
void PrintList(bool json, const std::vector<std::string>& jsonItems, const std::vector<std::string>& lines) {
    if (json) {
        std::printf("%s\n", JsonList(jsonItems).c_str());
    } else {
        for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    }
}

// Sets guide point and view point to separate objects with the same position. The casts to int
// lose nothing, as both callers parse with the signed limits, at most 18000000 in size.
std::shared_ptr<QMSearchPoiInfo> Place(const std::string& name, long long lon, long long lat, const std::string& desc) {
    auto p = std::make_shared<QMSearchPoiInfo>();
    p->strName = name;
    p->strDiscription = desc;
    p->guidePoint = std::make_shared<QMSearchPoint>(static_cast<int>(lon), static_cast<int>(lat));
    p->viewPoint = std::make_shared<QMSearchPoint>(static_cast<int>(lon), static_cast<int>(lat));
    return p;
}

// ---- the commands, on words Check has passed; each returns the exit
// status

int Fav(const Args& a, const std::vector<std::string>& w, bool json) {
    // Runs with the engine started by RunPlaces. count, list and fill return early; the other
    // operations share the item built from NAME LON LAT further down.
    const std::string& op = w[1];
    QFavoriteModel model;
    if (op == "count") {
        std::printf(json ? "{\"count\":%u}\n" : "%u\n", model.getFavoriteCount());
        return 0;
    }
    if (op == "list") {
        std::vector<std::string> items, lines;
        for (const QFavoriteItemPtr& f : model.getAllFavorite()) {
            items.push_back(FavJson(*f));
            lines.push_back(FavLine(*f));
        }
        PrintList(json, items, lines);
        return 0;
    }
    if (op == "fill") {
        long long n = 0;
        ParseInteger(w[2], 1, QFavoriteModel::kMaxFavorites, &n);
        const unsigned have = model.getFavoriteCount();
        // Tested before the first add, so a fill that does not fit stores nothing. With the limit
        // of 400 and 395 stored, fill 10 makes 405 and is refused, while fill 5 makes 400 and
        // passes.
        if (have + n > QFavoriteModel::kMaxFavorites)
            return Fail(std::to_string(have) + " favourites are stored; " + std::to_string(n) + " more would pass " +
                        std::to_string(QFavoriteModel::kMaxFavorites));
        // Straight into the store: the model's adds take one uid per
        // second. Uids from 1 up, skipping the stored ones.
        std::vector<uint32_t> used;
        for (const QFavoriteItemPtr& f : model.getAllFavorite()) used.push_back(f->poiID);
        const NaviLogicCalls& calls = naviLogicCalls();
        // uid only rises, so uids given out in this run need not be added to used. With 1 and 3
        // stored and n of 3, the loop hands out 2, 4 and 5.
        uint32_t uid = 1;
        for (long long i = 1; i <= n; ++i) {
            while (std::find(used.begin(), used.end(), uid) != used.end()) ++uid;
            QFavoriteItem item;
            item.poiID = uid++;
            item.poiType = 1;
            // The number goes on from the stored count. With 5 stored, the first new one is named
            // 收藏6 and lies at 11600060, 3990000; the next is 10 units, 0.0001 degree, further
            // east.
            item.poiName = "收藏" + std::to_string(have + i);
            item.poiLocation = {static_cast<uint32_t>(11600000 + 10 * (have + i)), 3990000u};
            const auto record = QFavoriteModel::objectToStruct(item);
            if (calls.favoriteAddItem(calls.getFavoriteHandle(), &record) != 0)
                return Fail("the store refused favourite " + item.poiName);
        }
        std::printf(json ? "{\"added\":%lld,\"count\":%u}\n" : "added %lld, %u stored\n", n, model.getFavoriteCount());
        return 0;
    }
    PlaceWords place;
    ParsePlace(w, 2, true, &place);
    // For find and del this item carries just the name and position to look up; add and rename
    // complete it with further fields first.
    auto item = std::make_shared<QFavoriteItem>();
    item->poiName = place.name;
    item->poiLocation = {static_cast<uint32_t>(place.lon), static_cast<uint32_t>(place.lat)};
    const std::string where = place.name + " at " + std::to_string(place.lon) + "," + std::to_string(place.lat);
    if (op == "add") {
        long long type = 1;
        if (a.Has("type")) ParseInteger(a.Get("type"), 1, 2, &type);
        item->poiType = static_cast<int>(type);
        item->address = a.Get("addr");
        item->tel = a.Get("tel");
        const int code = model.addFavoriteWithObject(item);
        bool renamed = true;
        // The alias is set in a second step once the add has succeeded. A favourite that was
        // refused is not renamed, and renamed stays true, so the exit status is then left to the
        // add code.
        if (code == kQFavoriteAdded && a.Has("alias")) {
            item->otherName = a.Get("alias");
            renamed = model.renameFavorite(item);
        }
        if (json)
            std::printf("{\"code\":%d,\"text\":%s}\n", code, JsonQuoted(QFavoriteAddResultText(code)).c_str());
        else
            std::printf("%d\t%s\n", code, QFavoriteAddResultText(code));
        // The add result is already printed at this point and the favourite stays, yet the status
        // is 1 because the command did not do all it was asked.
        if (!renamed) return Fail("added, but the alias was refused");
        return code == kQFavoriteAdded ? 0 : 1;
    }
    if (op == "find") {
        const QFavoriteItemPtr found = model.findPOIByNameAndLocation(item);
        if (!found) return Fail("no favourite " + where);
        std::printf("%s\n", json ? FavJson(*found).c_str() : FavLine(*found).c_str());
        return 0;
    }
    if (op == "del") {
        if (!model.deleteFavorite(item)) return Fail("no favourite " + where + " deleted");
        std::printf(json ? "{\"deleted\":true}\n" : "deleted\n");
        return 0;
    }
    // Reached for rename, the last operation Check lets through; w[5] exists because it demanded
    // six words.
    item->otherName = w[5];
    if (!model.renameFavorite(item)) return Fail("no favourite " + where + " renamed");
    std::printf(json ? "{\"renamed\":true}\n" : "renamed\n");
    return 0;
}

int History(const Args& a, const std::vector<std::string>& w, bool json) {
    const std::string& op = w[1];
    if (op == "clear") {
        QPoiHistoryManager::deleteAllNormalPoiInfos();
        std::printf(json ? "{\"cleared\":true}\n" : "cleared\n");
        return 0;
    }
    if (op == "list") {
        std::vector<std::string> items, lines;
        // A null list counts as an empty one, giving [] or no lines and status 0.
        if (const auto list = QPoiHistoryManager::getNormalPoiInfos())
            for (const auto& p : *list) {
                items.push_back(PoiJson(*p));
                lines.push_back(PoiLine(*p));
            }
        PrintList(json, items, lines);
        return 0;
    }
    PlaceWords place;
    ParsePlace(w, 2, false, &place);
    long long repeat = 0;
    if (a.Has("repeat")) ParseInteger(a.Get("repeat"), 1, 1000, &repeat);
    int added = 0;
    // Without --repeat, k runs from 0 to 0: one pass with the plain name. With --repeat 3 it runs
    // from 1 to 3 and offers NAME1, NAME2 and NAME3 at the same position.
    for (long long k = a.Has("repeat") ? 1 : 0; k <= repeat; ++k) {
        const std::string entry = a.Has("repeat") ? place.name + std::to_string(k) : place.name;
        if (QPoiHistoryManager::addNormalPoiInfos(Place(entry, place.lon, place.lat, a.Get("desc")))) ++added;
    }
    std::printf(json ? "{\"added\":%d}\n" : "added %d\n", added);
    // Fails when no entry was accepted; in a repeated add, one accepted entry is enough for status
    // 0.
    if (added == 0) return Fail("nothing stored: a place needs a name and two non-zero coordinates");
    return 0;
}

// Both addresses share this code, with home choosing the manager function. Check admits set, get
// and del, so what is left after the first two is del.
int HomeOrOffice(const std::vector<std::string>& w, bool json) {
    const bool home = w[0] == "home";
    const std::string& op = w[1];
    if (op == "set") {
        PlaceWords place;
        ParsePlace(w, 2, false, &place);
        const auto p = Place(place.name, place.lon, place.lat, "");
        if (!(home ? QPoiHistoryManager::setHomePoiInfo(p) : QPoiHistoryManager::setOfficePoiInfo(p)))
            return Fail("the " + w[0] + " file cannot be written");
        std::printf(json ? "{\"set\":true}\n" : "set\n");
        return 0;
    }
    if (op == "get") {
        const auto p = home ? QPoiHistoryManager::getHomePoiInfo() : QPoiHistoryManager::getOfficePoiInfo();
        if (!p) {
            // JSON readers still get a valid document, null, besides the message and status 1.
            if (json) std::printf("null\n");
            return Fail("no " + w[0] + " address stored");
        }
        std::printf("%s\n", json ? PoiJson(*p).c_str() : PoiLine(*p).c_str());
        return 0;
    }
    home ? QPoiHistoryManager::deleteHomePoiInfo() : QPoiHistoryManager::deleteOfficePoiInfo();
    std::printf(json ? "{\"deleted\":true}\n" : "deleted\n");
    return 0;
}

int Searches(const std::vector<std::string>& w, bool json) {
    const std::string& op = w[1];
    QSearchManager& m = *QSearchManager::shareManager();
    if (op == "add") {
        int refused = 0;
        // Each word from the third on is an entry of its own, so text with spaces must be quoted
        // in the shell. A refused word does not stop the rest: with two words, one of them blank,
        // it prints added 1 and returns 1.
        for (std::size_t i = 2; i < w.size(); ++i)
            if (!m.addSearchHistory(w[i])) {
                std::fprintf(stderr, "tamor-navi %s: refused [%s]: white space only\n", kCommand, w[i].c_str());
                ++refused;
            }
        std::printf(json ? "{\"added\":%d}\n" : "added %d\n", static_cast<int>(w.size() - 2) - refused);
        return refused ? 1 : 0;
    }
    if (op == "list") {
        std::vector<std::string> items;
        const std::vector<std::string> list = m.getHistoryListByKeywords(w.size() == 3 ? w[2] : "");
        for (const std::string& s : list) items.push_back(JsonQuoted(s));
        PrintList(json, items, list);
        return 0;
    }
    m.clearSearchHistory();
    std::printf(json ? "{\"cleared\":true}\n" : "cleared\n");
    return 0;
}

int Cities(bool json) {
    QSearchManager& m = *QSearchManager::shareManager();
    std::vector<std::string> items, lines;
    for (const CityResInfo& c : m.availableCities()) {
        items.push_back("{\"id\":" + JsonQuoted(c.cityID) + ",\"name\":" + JsonQuoted(c.cityName) + "}");
        lines.push_back("city\t" + c.cityID + "\t" + c.cityName);
    }
    const std::optional<CityResInfo> last = m.lastSelectedCity();
    const std::shared_ptr<QCityModel> d = m.curSearchDistrict();
    const int id = m.getCurSearchDistrictID();
    if (json) {
        // Without a last selected city JSON has null, and the text form below has a dash in both
        // columns.
        const std::string lastJson =
            last ? "{\"id\":" + JsonQuoted(last->cityID) + ",\"name\":" + JsonQuoted(last->cityName) + "}" : "null";
        std::printf(
            "{\"cities\":%s,\"lastSelected\":%s,\"district\":{\"city\":%d,\"province\":%d,\"name\":%s,\"id\":%d}}\n",
            JsonList(items).c_str(), lastJson.c_str(), d->cityID, d->provinceID, JsonQuoted(d->cityName).c_str(), id);
        return 0;
    }
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    std::printf("last selected\t%s\t%s\n", last ? last->cityID.c_str() : "-", last ? last->cityName.c_str() : "-");
    std::printf("district\t%d\t%d\t%s\t%d\n", d->cityID, d->provinceID, d->cityName.c_str(), id);
    return 0;
}

int Describe(const std::vector<std::string>& w, bool json) {
    double lon = 0, lat = 0;
    std::string why;
    ParsePosition(w[1], &lon, &lat, &why);
    // ParsePosition gives longitude first, as typed; the manager takes latitude first. Both are
    // doubles, so swapped values would compile without a complaint.
    const std::optional<std::string> text = QSearchManager::shareManager()->getDescriptionWithLocation({lat, lon});
    if (!text) {
        if (json) std::printf("null\n");
        return Fail("nothing known at " + w[1]);
    }
    std::printf("%s\n", json ? JsonQuoted(*text).c_str() : text->c_str());
    return 0;
}

int Catalog(const std::vector<std::string>& w, bool json) {
    const std::map<std::string, uint32_t>* table = QSearchManager::shareManager()->catalogStorage();
    if (!table) return Fail("no category table: catalogStorage.dat of the package cannot be read");
    if (w.size() == 2) {
        auto it = table->find(w[1]);
        if (it == table->end()) return Fail("no category " + w[1]);
        if (json)
            std::printf("{\"name\":%s,\"id\":%u}\n", JsonQuoted(it->first).c_str(), it->second);
        else
            std::printf("%u\n", it->second);
        return 0;
    }
    std::vector<std::string> items, lines;
    // std::map iterates in key order, so the listing comes out sorted by the bytes of the names.
    for (const auto& [name, id] : *table) {
        items.push_back("{\"name\":" + JsonQuoted(name) + ",\"id\":" + std::to_string(id) + "}");
        lines.push_back(name + "\t" + std::to_string(id));
    }
    PrintList(json, items, lines);
    return 0;
}

int Hot(bool json) {
    std::vector<std::string> items, lines;
    for (const QHotCatalog& h : QSearchManager::hotCatalogList()) {
        std::string ids, idsJson;
        // The IDs are joined by commas: 3 and 7 give 3,7, which the JSON form puts in brackets. A
        // category without IDs gives an empty column or [].
        for (int id : h.typeIDs) {
            ids += (ids.empty() ? "" : ",") + std::to_string(id);
            idsJson += (idsJson.empty() ? "" : ",") + std::to_string(id);
        }
        items.push_back("{\"catalogName\":" + JsonQuoted(h.catalogName) + ",\"iconName\":" + JsonQuoted(h.iconName) +
                        ",\"typeIDs\":[" + idsJson + "]}");
        lines.push_back(h.catalogName + "\t" + h.iconName + "\t" + ids);
    }
    PrintList(json, items, lines);
    return 0;
}

// The order matters here: words and options are checked, the folders are set in the environment,
// the stores are held, missing data are generated, and then the engine starts and the command
// runs. A refusal at one step leaves the later ones undone.
int RunPlaces(const Args& a) {
    const OptionSpec spec = PlacesSpec();
    const std::vector<std::string>& w = a.Positional();
    if (const std::string why = Check(a, w); !why.empty()) return UsageError(spec, why);
    const std::string& cmd = w[0];
    // Three commands need the engine. catalog reads a table from the package, so it needs the
    // application's data but no engine; the remaining commands ask for neither.
    const bool engine = cmd == "fav" || cmd == "cities" || cmd == "describe";
    const bool data = engine || cmd == "catalog";
    MapFolders folders;
    std::string size;
    uint64_t seed = 1;
    // A result of 0 or more is an exit status to return now; a negative one means the folders were
    // settled and the run goes on.
    if (const int r = MapFolderOptions(spec, a, &folders, &size, &seed); r >= 0) return r;
    if (!a.Has("data") && (a.Has("size") || a.Has("seed"))) return UsageError(spec, "--size and --seed go with --data");
    std::optional<tamor_platform::LocationFix> fix;
    if (a.Has("location")) {
        const std::string loc = a.Get("location");
        tamor_platform::LocationFix f;
        std::string why;
        // compare takes at most the first four characters, so a shorter text is just unequal.
        // substr(4) then leaves LON,LAT.
        if (loc.compare(0, 4, "fix:") != 0) return UsageError(spec, "--location takes fix:LON,LAT");
        if (!ParsePosition(loc.substr(4), &f.longitude, &f.latitude, &why))
            return UsageError(spec, "--location: " + why);
        fix = f;
    }
    const bool json = a.Has("json");

    // The application's folders are settings of the platform.
    setenv("TAMOR_DOCUMENTS", folders.docs.c_str(), 1);
    setenv("TAMOR_APP_PACKAGE", folders.package.c_str(), 1);
    // Set only when given; otherwise the variable is left as it is and the platform's choice
    // stands. It has to come before LibraryDirectory is asked below.
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    // What the command changes is held as the application holds it: the
    // places in the Documents folder (reading the history trims it), the
    // search history in the Library's common store.
    const std::string op = w.size() > 1 ? w[1] : "";
    // fav is described by the operations that do not change anything, so a new fav operation takes
    // the hold unless it is added to the exceptions.
    const bool changesDocs = (cmd == "fav" && op != "list" && op != "count" && op != "find") || cmd == "history" ||
                             ((cmd == "home" || cmd == "office") && op != "get");
    if (changesDocs && !HoldStores(kCommand, folders.docs)) return 1;
    if (cmd == "searches" && op != "list" && !HoldStores(kCommand, tamor_platform::Device::LibraryDirectory()))
        return 1;

    // The cfg folder of the package marks the data as present. A second run with the same --data
    // finds it and generates nothing, so --size and --seed then have no effect.
    if (data && a.Has("data") && !Exists(folders.package + "/cfg")) {
        Progress progress(kCommand, false);
        progress.StartTicking("generating the " + size + " region into " + folders.docs);
        tamor_datagen::RegionModel model;
        if (!tamor_datagen::GenerateRegion(size, seed, &model)) return Fail("the region " + size + " cannot be made");
        AppDataReport report;
        std::string why;
        if (!WriteAppData(folders, model, &report, &why)) return Fail(why);
        progress.StopTicking();
    }
    if (!Exists(folders.docs)) return Fail(folders.docs + ": no such folder");
    if (engine) {
        if (!Exists(folders.docs + "/navi") || !Exists(folders.package + "/cfg"))
            return Fail(folders.docs + ", " + folders.package +
                        ": no application data (tamor-navi appdata gen writes it)");
        PrepareEngine({folders.docs, folders.package, a.Get("library")}, kCommand);
        if (!StartEngine(kCommand)) return Fail("the engine did not start");
    }
    // The receiver's fix, or none: the command reads no location service.
    QSearchManager::shareManager()->locationSource = [fix] { return fix; };

    // The last branch of the chain is hot: Check has refused unknown commands, so nothing else can
    // arrive there.
    int status = 0;
    if (cmd == "fav")
        status = Fav(a, w, json);
    else if (cmd == "history")
        status = History(a, w, json);
    else if (cmd == "home" || cmd == "office")
        status = HomeOrOffice(w, json);
    else if (cmd == "searches")
        status = Searches(w, json);
    else if (cmd == "cities")
        status = Cities(json);
    else if (cmd == "describe")
        status = Describe(w, json);
    else if (cmd == "catalog")
        status = Catalog(w, json);
    else
        status = Hot(json);

    // The search manager is released first, while the engine is still there. The offline model,
    // the download engine and the download manager follow, with the engine itself last; these are
    // skipped when the command did not start it.
    QSearchManager::releaseManager();
    if (engine) {
        OfflineResModel::releaseInstance();
        OfflineDownloadEngine::releaseInstance();
        DownloadManager::releaseInstance();
        ShutdownEngine();
    }
    return FinishOutput(status, kCommand);
}

}  // namespace

TamorCommand placesCmd(kCommand, PlacesSpec, RunPlaces);

}  // namespace tamor_cli
