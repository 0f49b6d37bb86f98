#pragma once
// A data engine whose answers a test scripts: the view's ids, the
// substitutes, which units are loaded (entities built with the map data
// object model), and whether a query is refused; it records every query.
// For the tests of layers that build from the engine's units. No test
// framework.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "testsupport/map/RecordingLayer.h"

namespace tamor_test {

// A vector-map unit id numbered n: unit index n, one 1024-unit square per
// number along x, tile coordinates pixels at level 18, asked at level 18.
inline _tamor_framework::CQVDBID NumberedUnit(int n, int level = 18) {
    _tamor_framework::CQVDBID id;
    id.kind = _tamor_framework::QV_KIND_VMAP;
    id.dataLevel = 18;
    id.queryLevel = static_cast<int8_t>(level);
    id.requestLevel = static_cast<int8_t>(level);
    id.unitIndex[0] = n;
    id.bound = _tamor_vi::CVRect(n * 1024, 1024, n * 1024 + 1024, 0);
    return id;
}

class ScriptedDataEngine : public CRecordingDataEngine {
public:
    // What a query was asked with.
    struct Query {
        int kind;
        int level;
        int fetch;  // QueryIDs' request flag; -1 for GetCachedParentIDs
    };

    // ---- the script
    std::vector<_tamor_framework::CQVDBID> view;     // QueryIDs' answer, nearest first
    std::vector<_tamor_framework::CQVDBID> parents;  // GetCachedParentIDs' answer
    int queryResult = 1;                             // 0: QueryIDs refuses
    int parentResult = 1;                            // 0: GetCachedParentIDs refuses

    // Loads the unit of id: an entity with a copy of each layer (none: a
    // unit without shapes), marked empty when asked. Until then
    // GetEntitySet answers null for it.
    _tamor_framework::CQVDBEntiy* Load(const _tamor_framework::CQVDBID& id,
                                       const std::vector<const _tamor_framework::CQVDBGeoLayer*>& layers = {},
                                       int emptyMark = 0) {
        auto entity = std::make_unique<_tamor_framework::CQVDBEntiy>();
        entity->SetID(id);
        entity->SetEmptyMark(emptyMark);
        for (const _tamor_framework::CQVDBGeoLayer* l : layers) entity->AddGeoLayer(*l);
        _tamor_framework::CQVDBEntiy* raw = entity.get();
        loaded[Key(id)] = std::move(entity);
        return raw;
    }
    // A loaded unit whose entity set holds no entity.
    void LoadBare(const _tamor_framework::CQVDBID& id) { loaded[Key(id)] = nullptr; }

    // ---- what was asked
    std::vector<Query> queries;
    std::map<std::string, int> entityCalls;  // by Key
    int EntityCalls(const _tamor_framework::CQVDBID& id) {
        auto it = entityCalls.find(Key(id));
        return it == entityCalls.end() ? 0 : it->second;
    }
    int Fetches(int fetch) const {
        int n = 0;
        for (const Query& q : queries) n += q.fetch == fetch;
        return n;
    }

    int QueryIDs(int kind, int level, const _tamor_vi::tagQuadrangle*, _tamor_framework::CQVDBIDArray& out, int fetch,
                 _tamor_vi::CVBundle*) override {
        queries.push_back({kind, level, fetch});
        if (!queryResult) return 0;
        for (const _tamor_framework::CQVDBID& id : view) out.Add(id);
        return 1;
    }
    int GetCachedParentIDs(int kind, int level, const _tamor_vi::tagQuadrangle*, const _tamor_framework::CQVDBIDArray&,
                           _tamor_framework::CQVDBIDArray& out, _tamor_vi::CVBundle*) override {
        queries.push_back({kind, level, -1});
        if (!parentResult) return 0;
        for (const _tamor_framework::CQVDBID& id : parents) out.Add(id);
        return 1;
    }
    _tamor_framework::CQVDBEntiySet* GetEntitySet(int, const _tamor_framework::CQVDBID* ids, int count) override {
        if (!ids || count < 1) return nullptr;
        ++entityCalls[Key(*ids)];
        auto it = loaded.find(Key(*ids));
        if (it == loaded.end()) return nullptr;
        // The set stays valid until the next call, as the engine's does.
        answer.entities.RemoveAll();
        answer.bound = _tamor_vi::CVRect();
        if (it->second) answer.Attach(it->second.get());
        return &answer;
    }

    static std::string Key(const _tamor_framework::CQVDBID& id) {
        _tamor_vi::CVString s;
        id.GetUnitID(s);
        std::string out;
        for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
        return out;
    }

private:
    std::map<std::string, std::unique_ptr<_tamor_framework::CQVDBEntiy>> loaded;
    _tamor_framework::CQVDBEntiySet answer;
};

}  // namespace tamor_test
