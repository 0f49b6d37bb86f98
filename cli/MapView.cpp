/*
 * Turns a position, level and pixel size into a rectangle of map units, asks the map data engine
 * which units cover it and prints their ids, layers, labels and substitutes. PrintMapView follows
 * this path on a folder opened through MapDataEngineOnFolder, which checks the URL and the
 * folder's data first; online it also runs the main queue until the units are ready.
 * StartOnlineDataEngine sets an engine up step by step instead: base library, folders, message
 * bus, socket manager and component registrations all come before the engine is created and
 * initialised. WriteEntityPng saves the first picture of an entity.
 */
#include "cli/MapView.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "cli/Failure.h"
#include "cli/MapFolders.h"
#include "cli/Text.h"
#include "engine/guidance/util/CoordTransform.h"
#include "framework/component/VComponentRegistry.h"
#include "framework/component/VHttpClientPool.h"
#include "framework/dataengine/QVDEQuery.h"
#include "framework/mapdata/QVDBGeoObj.h"
#include "framework/mapdata/QVDBUrl.h"
#include "framework/mapdata/catalog/QVDCCatalog.h"
#include "framework/mapdata/vmap/QVMDQuery.h"
#include "framework/storage/VDataStorage.h"
#include "platform/dispatch/MainQueue.h"
#include "tools/datagen/ImageWriter.h"
#include "tools/datagen/MapDataFolder.h"
#include "tools/datagen/MapUnitContent.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VOS.h"
#include "vi/vos/vbase/VCMMap.h"
#include "vi/vos/vsi/VError.h"
#include "vi/vos/vsi/VFileReplacer.h"
#include "vi/vos/vsi/VMsg.h"

namespace tamor_cli {

using namespace _tamor_framework;

// The kind tag alone picks the cast and nothing checks it at run time, so a new kind needs its own
// case here or it counts as one point. o must not be null; CountLayer leaves out null entries
// before it calls this.
long long PointsOf(const CQVDBGeoObj* o) {
    switch (o->kind) {
        case QV_GEO_BARC:
            return static_cast<const CQVDBGeoBArc*>(o)->GetPointCount();
        case QV_GEO_BARC3D:
            return static_cast<const CQVDBGeoBArc3D*>(o)->GetPointCount();
        // Both region kinds are read through CQVDBGeoBRegion2D, which gives the point count for
        // either.
        case QV_GEO_BREGION2D:
        case QV_GEO_BREGION3D:
            return static_cast<const CQVDBGeoBRegion2D*>(o)->GetPointCount();
        case QV_GEO_MARC_LABLE:
            return static_cast<const CQVDBGeoMArcLable*>(o)->pointCount;
        // One label may run along several polylines, whose points are added up: polylines of 4 and
        // 6 points give 10.
        case QV_GEO_BARC_LABLE: {
            long long n = 0;
            const auto* l = static_cast<const CQVDBGeoBArcLable*>(o);
            for (int i = 0; i < l->polylines.GetSize(); ++i) n += l->polylines[i]->GetPointCount();
            return n;
        }
        case QV_GEO_BARC3D_LABLE: {
            long long n = 0;
            const auto* l = static_cast<const CQVDBGeoBArc3DLable*>(o);
            for (int i = 0; i < l->polylines.GetSize(); ++i) n += l->polylines[i]->GetPointCount();
            return n;
        }
        default:
            return 1;  // a point label or an image: its position
    }
}

LayerCount CountLayer(CQVDBGeoLayer& layer) {
    LayerCount c;
    for (int s = 0; s < layer.sets.GetSize(); ++s) {
        CQVDBGeoObjSet* set = layer.sets[s];
        for (int i = 0; i < set->objects.GetSize(); ++i) {
            if (!set->objects[i]) continue;
            ++c.objects;
            c.points += PointsOf(set->objects[i]);
        }
    }
    return c;
}

namespace {

// Lower left corner first, then upper right: left 10, bottom 20, right 30 and top 40 give
// "10,20..30,40".
std::string BoundText(const _tamor_vi::CVRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.bottom) + ".." + std::to_string(r.right) + "," +
           std::to_string(r.top);
}

std::string UnitIdText(const CQVDBID& id) {
    _tamor_vi::CVString s;
    id.GetUnitID(s);
    return ToUtf8(s);
}

// The point labels and the joined line labels of a label set.
void PrintLabels(CQVDBEntiySet* set) {
    // Both lists are gathered before anything is printed, because the line with their sizes comes
    // first.
    std::vector<std::string> points, lines;
    // A null set ends the loop at once and is printed as zero labels, so the caller can pass on a
    // query result without testing it. Null entities and null objects are passed over in the same
    // way.
    for (int e = 0; set && e < set->GetData().GetSize(); ++e) {
        CQVDBEntiy* entity = set->GetData()[e];
        for (int l = 0; entity && l < entity->GetGeoLayerCount(); ++l) {
            CQVDBGeoLayer& layer = *entity->GetGeoLayers()[l];
            for (int s = 0; s < layer.sets.GetSize(); ++s) {
                CQVDBGeoObjSet* objects = layer.sets[s];
                for (int i = 0; i < objects->objects.GetSize(); ++i) {
                    const CQVDBGeoObj* o = objects->objects[i];
                    if (!o) continue;
                    char line[256];
                    if (o->kind == QV_GEO_MPOINT_LABLE) {
                        const auto* p = static_cast<const CQVDBGeoMPointLable*>(o);
                        std::snprintf(line, sizeof line, "  point \"%s\" (style %d)",
                                      ToUtf8(LableTextString(p->text)).c_str(), objects->style);
                        points.push_back(line);
                    } else if (o->kind == QV_GEO_MARC_LABLE) {
                        const auto* m = static_cast<const CQVDBGeoMArcLable*>(o);
                        std::snprintf(line, sizeof line, "  line \"%s\" (style %d): %d parts, %d points",
                                      ToUtf8(LableTextString(m->text)).c_str(), objects->style, m->GetMergedPartCount(),
                                      static_cast<int>(m->pointCount));
                        lines.push_back(line);
                    }
                }
            }
        }
    }
    std::printf("labels: %zu point, %zu joined line\n", points.size(), lines.size());
    for (const std::string& p : points) std::printf("%s\n", p.c_str());
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
}

// Every unit of the view is in the cache, a package or the online store.
bool AllReady(CQVMDQuery* vmap, CQVDBIDArray& ids) {
    for (int i = 0; i < ids.GetSize(); ++i)
        if (!vmap->dataset.IsUnitReady(&ids[i], 1)) return false;
    // An empty id list gives true as well, which ends the online wait at once for a view that has
    // no units.
    return true;
}

}  // namespace

bool OnlineHost(const std::string& url, std::string* host, std::string* why) {
    const std::string scheme = "http://";
    if (url.compare(0, scheme.size(), scheme) != 0) {
        *why = "--online takes an http:// URL";
        return false;
    }
    const std::string rest = url.substr(scheme.size());
    *host = rest.substr(0, rest.find('/'));
    if (host->empty() || !CQVDBUrl::IsValidHost(FromUtf8(*host))) {
        *why = "--online: " + (host->empty() ? std::string("no host") : *host + " is no HOST[:PORT]");
        return false;
    }
    return true;
}

bool MapDataEngineOnFolder::Open(const std::string& dir, int width, int height, const std::string& online,
                                 std::string* why, const std::string& naviRoot, int itsTmpMax) {
    std::string host;
    // The URL is checked first and the folder's data next; the base class opens the engine only
    // when both pass. It is handed the bare host, which stays empty when online is empty.
    if (!online.empty() && !OnlineHost(online, &host, why)) return false;
    if (!tamor_datagen::MapDataWhole(dir, why)) return false;
    return _tamor_framework::MapDataEngineOnFolder::Open(dir, width, height, host, why, naviRoot, itsTmpMax);
}

bool PrintMapView(const MapViewRequest& r, std::string* why, std::vector<std::string>* damaged) {
    double mx = 0, my = 0;
    // Done before the folder is opened, so a point that cannot be converted ends the call with
    // nothing printed and nothing started.
    if (navi::NE_CoordTransform("gcj02ll", "wz09mc", r.lon, r.lat, &mx, &my) != 0) {
        *why = "the point lies outside the map's plane";
        return false;
    }
    MapDataEngineOnFolder folder;
    if (!folder.Open(r.dir, r.width, r.height, r.online, why)) return false;
    const bool online = !r.online.empty();
    IVMapDataengineInterface* engine = folder.engine;
    IVSysConfigInterface* config = folder.config;
    // The cast relies on the folder's engine being a CQVDEQuery. When there is a catalogue its
    // list replaces whatever *damaged held; the unit loop below then adds to it.
    if (damaged)
        if (const CQVDCCatalog* catalogue = static_cast<CQVDEQuery*>(engine)->GetCatalog())
            *damaged = catalogue->loadFailures;

    // W x H pixels of 2^(18 - L) map units each, centred on the point.
    const long long unit = 1LL << (18 - r.level);
    const long long cx = std::llround(mx), cy = std::llround(my);
    // At level 17 a pixel covers 2^(18-17) = 2 map units, so the default 640 x 960 view reaches
    // 640 units left and right of the centre and 960 up and down.
    const long long hw = r.width * unit / 2, hh = r.height * unit / 2;
    // The sums are made in 64 bits and then held to the range of int, so a view reaching past that
    // range is cut off at its end instead of wrapping round to the other side.
    auto clamp = [](long long v) {
        return static_cast<int>(std::max<long long>(INT32_MIN, std::min<long long>(INT32_MAX, v)));
    };
    const int left = clamp(cx - hw), right = clamp(cx + hw), bottom = clamp(cy - hh), top = clamp(cy + hh);
    // The corners go round the rectangle from the lower left by way of the upper left.
    const _tamor_vi::tagQuadrangle quad{{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    std::printf("view %dx%d at %.5f,%.5f (map %lld,%lld), level %d: %s\n", r.width, r.height, r.lon, r.lat, cx, cy,
                r.level, BoundText(quad.GetBoundRect()).c_str());

    const int lvl = r.level;
    CQVDBIDArray ids;
    CQVMDQuery* vmap = engine->GetVMapQuery();
    // Online the query is made with 1 in place of 0; the wait below repeats the same call to ask
    // again for units that did not come.
    engine->QueryIDs(QV_KIND_VMAP, lvl, &quad, ids, online ? 1 : 0, nullptr);
    if (online && vmap) {
        // Replies are parsed on the HTTP thread; their messages come
        // through the main queue. A request that failed is asked again.
        const auto start = std::chrono::steady_clock::now();
        std::fprintf(stderr, "mapdata view: fetching the view's units from %s\n", r.online.c_str());
        // The 10 seconds are looked at only between rounds, and a round lasts up to 500 ms, so the
        // wait may end a little late. At full length it makes about 20 rounds.
        while (!AllReady(vmap, ids) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
            tamor_platform::MainQueue::RunUntil([&] { return AllReady(vmap, ids); }, 500);
            if (AllReady(vmap, ids)) break;
            // The repeated query fills an array of its own: ids is what AllReady tests and what is
            // printed later, and it must keep its content and order.
            CQVDBIDArray again;
            engine->QueryIDs(QV_KIND_VMAP, lvl, &quad, again, 1, nullptr);
        }
        // Whatever was queued after the last round is still handled before the units are read.
        tamor_platform::MainQueue::RunPending();
    }
    std::printf("units: %d (nearest first)\n", ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i)
        std::printf("  %s bound %s\n", UnitIdText(ids[i]).c_str(), BoundText(ids[i].bound).c_str());

    CQVDBIDArray missing;
    for (int i = 0; i < ids.GetSize(); ++i) {
        // Cleared for each unit, so that a failure found after GetEntitySet belongs to this unit
        // and not to an earlier one.
        _tamor_vi::VClearLastFailure();
        CQVDBEntiySet* set = engine->GetEntitySet(QV_KIND_VMAP, &ids[i], 1);
        const std::string name = UnitIdText(ids[i]);
        // A package that could not be read says why (its units are then
        // not loaded, or empty).
        const std::string failure = _tamor_vi::VLastFailure().message;
        // Units of one damaged package can give the same text again; it is listed once, also when
        // the catalogue has already reported it.
        if (damaged && !failure.empty() && std::find(damaged->begin(), damaged->end(), failure) == damaged->end())
            damaged->push_back(failure);
        if (!set || set->GetData().GetSize() == 0 || !set->GetData()[0]) {
            std::printf("unit %s: not loaded\n", name.c_str());
            // Kept for two later steps: the search for substitutes and the verdict at the end of
            // the function.
            missing.Add(ids[i]);
            continue;
        }
        CQVDBEntiy* e = set->GetData()[0];
        const CQVMDFrame& frame = vmap->dataset.packageManager.base;
        const std::string from =
            frame.name.IsEmpty() ? std::string("the online store") : "package " + ToUtf8(frame.name) + ".dat";
        std::printf("unit %s: %d layers%s, %s\n", name.c_str(), e->GetGeoLayerCount(),
                    e->GetEmptyMark() ? " (empty unit)" : "", from.c_str());
        for (int k = 0; k < e->GetGeoLayerCount(); ++k) {
            CQVDBGeoLayer& layer = *e->GetGeoLayers()[k];
            std::printf("  layer kind %d: %d sets, %d objects\n", layer.kind, layer.sets.GetSize(),
                        CountLayer(layer).objects);
        }
    }
    // Labels are asked for over the whole view, not unit by unit.
    if (r.labels) PrintLabels(engine->QueryEventEntitySet(QV_KIND_VMAP, lvl, &quad, 0));
    if (r.parents) {
        CQVDBIDArray parents;
        // Takes the units the loop above found missing, so it has to come after that loop.
        engine->GetCachedParentIDs(QV_KIND_VMAP, lvl, &quad, missing, parents, nullptr);
        std::printf("substitutes for %d units not loaded: %d\n", missing.GetSize(), parents.GetSize());
        for (int i = 0; i < parents.GetSize(); ++i)
            std::printf("  %s (row %d) bound %s\n", UnitIdText(parents[i]).c_str(), parents[i].levelClass,
                        BoundText(parents[i].bound).c_str());
    }
    if (online && vmap) {
        // The store is reached through the engine's vmap query, so these figures are read before
        // the engine is released. Without an open store the number of stored units is 0.
        CQVMDDataTMP& store = vmap->dataset.baseStore;
        const int stored = store.store ? store.store->GetCount() : 0;
        std::printf("online: %d requests sent, %d units stored in %s/tmp/DTTempdat.sdb\n", store.sequence, stored,
                    std::filesystem::path(r.dir).lexically_normal().string().c_str());
    }
    engine->Release();
    // Cleared so that the released engine is not reached through the folder again. The
    // configuration is read and saved after the release, so a change made to it by then is
    // included.
    folder.engine = nullptr;
    int32_t flaxsave = 0;
    config->GetInt(FromUtf8("flaxsave"), flaxsave);
    config->Save();
    std::printf("flaxsave: %d bytes\n", flaxsave);
    // Only an online view with all its units missing is a failure. With 3 of 4 units missing, with
    // no units at all, or offline, the result is true and the printed lines tell what is absent.
    if (online && ids.GetSize() > 0 && missing.GetSize() == ids.GetSize()) {
        // Nothing of the view could be had: the service failed it.
        *why = "none of the view's " + std::to_string(ids.GetSize()) + " units was loaded (from a package or " +
               r.online + ")";
        return false;
    }
    return true;
}

IVMapDataengineInterface* StartOnlineDataEngine(const OnlineEngineSetup& setup, MapFolders* folders, double* cx,
                                                double* cy) {
    constexpr int kStoreMax = 20971520;  // each temporary store's size limit (20 MiB)
    if (!_tamor_vi::VOSInit()) {
        std::fprintf(stderr, "tamor-navi %s: the base library did not start\n", setup.command);
        return nullptr;
    }
    _tamor_vi::CVCMMap::LoadCodePageTables();
    folders->docs = folders->package = setup.data;
    // Not forced, so the progress messages appear only when standard error is a terminal.
    Progress progress(setup.command, false);
    // Set by PrepareMapFolders when it had to write the region; a folder that already holds one is
    // used without a message.
    bool wrote = false;
    if (!PrepareMapFolders(setup.command, *folders, setup.size, setup.seed, progress, &wrote)) return nullptr;
    if (wrote)
        std::printf("wrote the %s region (seed %llu) into %s\n", setup.size.c_str(),
                    static_cast<unsigned long long>(setup.seed), setup.data.c_str());
    if (setup.hasAt) {
        int64_t x = 0, y = 0;
        // The region model counts in steps of 0.00001 degree: 116.39742 becomes 11639742. Rounding
        // matters here, since cutting off the fraction could lose a step. *cx and *cy are left
        // alone when hasAt is false.
        const tamor_datagen::Pt at{static_cast<int32_t>(std::lround(setup.lon * 1e5)),
                                   static_cast<int32_t>(std::lround(setup.lat * 1e5))};
        if (!tamor_datagen::ModelToMapUnits(at, &x, &y)) {
            std::fprintf(stderr, "tamor-navi %s: %.6f,%.6f lies outside the map's plane\n", setup.command, setup.lon,
                         setup.lat);
            return nullptr;
        }
        *cx = static_cast<double>(x), *cy = static_cast<double>(y);
    }

    // Every service index gets the same host, and this is done before the engine exists, so it
    // starts with these hosts in place.
    for (int service = 0; service < CQVDBUrl::kHostCount; ++service) CQVDBUrl::SetHost(service, FromUtf8(setup.host));
    _tamor_vi::CVMsg::Init();
    _tamor_vi::CVHttpClient::StartSocketManager();
    // The registry is emptied first, so that what follows is exactly the set of components
    // registered. The engine has to be registered before CreateInstance, which looks it up by
    // name.
    CVComponentRegistry::UnregisterAll();
    CVComponentRegistry::Register(_tamor_vi::CVString(kHttpClientPoolName), CreateHttpClientPoolInstance);
    CVComponentRegistry::Register(_tamor_vi::CVString(kDataStorageSqliteName), CreateDataStorageInstance);
    CVComponentRegistry::Register(_tamor_vi::CVString(kMapDataEngineName), CreateMapDataEngineInstance);
    void* made = nullptr;
    // Both the result code and the pointer must be good before the pointer is cast.
    if (CVComponentRegistry::CreateInstance(_tamor_vi::CVString(kMapDataEngineName),
                                            _tamor_vi::CVString(kMapDataEngineClassId), &made) != VCOM_OK ||
        !made) {
        std::fprintf(stderr, "tamor-navi %s: the map data engine was not created\n", setup.command);
        return nullptr;
    }
    IVMapDataengineInterface* engine = static_cast<IVMapDataengineInterface*>(made);
    const int dpi = 240;
    const _tamor_vi::CVSize viewSize(setup.width, setup.height);
    // The package root is passed in two places, since documents and package share one folder here.
    // Without itsStore the third of the four limits is 0 while the others stay at kStoreMax.
    if (!engine->Init(FromUtf8(folders->CfgRoot(dpi)), FromUtf8(folders->VmpRoot(dpi)), FromUtf8(folders->TmpRoot()),
                      {}, FromUtf8(folders->VmpRoot(dpi)), FromUtf8(folders->NaviRoot()), &viewSize, 1, kStoreMax,
                      kStoreMax, setup.itsStore ? kStoreMax : 0, kStoreMax)) {
        std::fprintf(stderr, "tamor-navi %s: the map data engine does not start: %s\n", setup.command,
                     FailureText().c_str());
        // The caller gets null and has nothing to release, so the engine that failed to start is
        // released here.
        engine->Release();
        return nullptr;
    }
    return engine;
}

int WriteEntityPng(CQVDBEntiy* entity, const std::string& path, bool withAlpha, std::string* why) {
    CQVDBGeoObjSet** sets = nullptr;
    // Each test guards the next one: sets is filled in by GetObjSets and may be read only once
    // that has given at least one set.
    if (!entity || entity->GetGeoLayerCount() < 1 || entity->GetGeoLayers()[0]->GetObjSets(&sets) < 1 ||
        sets[0]->GetData().GetSize() < 1 || !sets[0]->GetData()[0])
        return -1;
    int w = 0, h = 0, bpp = 0;
    // The first object is taken as a CQVDBGeoImage without a look at its kind, so callers must
    // pass only entities that hold pictures.
    const unsigned char* pixels = static_cast<CQVDBGeoImage*>(sets[0]->GetData()[0])->GetImage(&w, &h, &bpp);
    std::vector<unsigned char> png;
    if (pixels && (bpp == 24 || (withAlpha && bpp == 32))) {
        // Widened to size_t before multiplying, so the product is not made in int. A 256 x 256
        // picture of 24 bits takes 256 * 256 * 3 = 196608 bytes, with no padding between rows.
        const std::vector<unsigned char> raw(pixels, pixels + static_cast<std::size_t>(w) * h * (bpp / 8));
        png = bpp == 24 ? tamor_datagen::EncodeRgbPng(w, h, raw) : tamor_datagen::EncodeRgbaPng(w, h, raw);
    }
    // Reached with an empty png for missing pixels, for a depth that is not taken and for a failed
    // encoding alike; nothing is written then.
    if (png.empty()) {
        *why = path + ": the picture cannot be encoded";
        return 0;
    }
    // Cleared first, so that the message read after a failed write is the one of this write.
    _tamor_vi::VClearLastFailure();
    if (_tamor_vi::CVFileReplacer::WriteWhole(path, png.data(), png.size())) return 1;
    *why = _tamor_vi::VLastFailure().message;
    return 0;
}

}  // namespace tamor_cli
