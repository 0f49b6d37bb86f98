#pragma once
// Recording stand-ins for the map control's parts: a layer that counts what
// the control asks of it (and answers hit tests, popup and satellite calls
// as told), a data engine that records its Init and commands, and factories
// that build them under the registry names of the real parts. Used by the
// map control's tests. No test framework.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "framework/component/IVInterface.h"
#include "framework/layer/BaseLayer.h"
#include "framework/layer/LayerOperations.h"
#include "framework/mapdata/IVMapDataengineInterface.h"

namespace tamor_test {

class CRecordingLayer : public _tamor_framework::CBaseLayer,
                        public _tamor_framework::IVSatelliteSwitch,
                        public _tamor_framework::IVPopupLayerOperations,
                        public _tamor_framework::IVItemLayerOperations,
                        public _tamor_framework::IVHistoryTrafficLayer {
public:
    // name: the registry name it was built under; classId: the one it
    // answers to.
    CRecordingLayer(std::string name, std::string classId);
    ~CRecordingLayer() override;

    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override { return m_ref.Add(); }

    // Draws a square of its colour at the centre when it has one (so that a
    // frame shows something) and answers drawResult.
    int Draw(_tamor_framework::CMapStatus& status, int pass) override;
    int UpdateData(_tamor_framework::CMapStatus& status) override;
    void SetFocus(unsigned long id, int value, _tamor_vi::CVBundle& bundle) override;
    // With hits: "dataset" of one bundle per distance, "dis" the distance,
    // and "layer" the name; else no hit.
    int GetNearlyObjID(_tamor_vi::CVBundle& out, _tamor_vi::CVPoint& mapPoint, unsigned long radius) override;
    void ClearData() override { ++clears; }
    void SetDataCallBackFunc(_tamor_framework::VLayerDataCallBack callback) override { this->callback = callback; }

    int ShowSatelliteMap(int show, int second) override;
    int AddPopupData(_tamor_vi::CVBundle& bundle) override;
    int IsPressedOnPopup(_tamor_framework::CMapStatus& status, _tamor_vi::CVPoint& point) override;
    int AddItemData(_tamor_vi::CVBundle& bundle) override;
    int ShowHistoryTraffic(int week, int hour) override;

    const std::string name;
    const std::string classId;
    std::atomic<int> draws{0};
    std::atomic<int> updates{0};
    std::atomic<int> drawResult{0};
    std::atomic<int> updateResult{0};
    std::atomic<int> lastPass{-1};
    std::atomic<int> clears{0};
    int focus = 0;
    int satellite[2] = {-1, -1};
    int popups = 0;
    int pressed = 0;
    int items = 0;
    int history[2] = {-1, -1};
    std::vector<unsigned> hits;  // distances GetNearlyObjID reports
    unsigned colour = 0;         // RGBA of the square Draw paints; 0: none
    _tamor_framework::VLayerDataCallBack callback = nullptr;
    _tamor_framework::CMapStatus lastUpdateStatus;

    // Layers destroyed so far (every CRecordingLayer).
    static std::atomic<int> destroyed;

private:
    _tamor_framework::CVRefCount m_ref;
};

class CRecordingDataEngine : public _tamor_framework::IVMapDataengineInterface {
public:
    int QueryInterface(const _tamor_vi::CVString& classId, void** out) override;
    int Release() override;
    int AddRef() override { return m_ref.Add(); }

    int Init(const _tamor_vi::CVString& cfgRoot, const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& tmpRoot,
             const _tamor_vi::CVString& tmpPast, const _tamor_vi::CVString& importRoot,
             const _tamor_vi::CVString& naviRoot, const _tamor_vi::CVSize* viewSize, int densityMode, int mapTmpMax,
             int domTmpMax, int itsTmpMax, int ssgTmpMax) override;
    int QueryIDs(int, int, const _tamor_vi::tagQuadrangle*, _tamor_framework::CQVDBIDArray&, int,
                 _tamor_vi::CVBundle*) override {
        return 0;
    }
    int QueryCachedParentIDs(int, int, const _tamor_vi::tagQuadrangle*, _tamor_framework::CQVDBIDArray&, int) override {
        return 0;
    }
    int GetCachedParentIDs(int, int, const _tamor_vi::tagQuadrangle*, const _tamor_framework::CQVDBIDArray&,
                           _tamor_framework::CQVDBIDArray&, _tamor_vi::CVBundle*) override {
        return 0;
    }
    _tamor_framework::CQVDBEntiySet* GetEntitySet(int, const _tamor_framework::CQVDBID*, int) override {
        return nullptr;
    }
    _tamor_framework::CQVDBEntiySet* QueryEventEntitySet(int, int, const _tamor_vi::tagQuadrangle*, int) override {
        return nullptr;
    }
    // Records the code; answer (when set) answers it; otherwise 111 takes
    // the picture over as the catalogue does (1), other codes answer -1.
    int Command(unsigned int code, void* input, void* output) override;
    std::function<int(unsigned int code, void* input, void* output)> answer;
    int RequestDescription(int, _tamor_vi::CVBundle*, _tamor_vi::CVBundle*) override { return 0; }
    void UnInit() override {}
    _tamor_framework::CQVIDQuery* GetITSQuery() override { return nullptr; }
    _tamor_framework::CQVDDQuery* GetDOMQuery() override { return nullptr; }
    _tamor_framework::CQVMDQuery* GetVMapQuery() override { return nullptr; }
    _tamor_framework::CQVSDQuery* GetStreetDesQuery() override { return streetDes; }
    _tamor_framework::CQVSGQuery* GetStreetRoadQuery() override { return nullptr; }
    bool LocateStreetCity(_tamor_vi::CVBundle&) override { return false; }
    int GetStreetString(_tamor_vi::CVString&) override { return 0; }
    int GetDescription(_tamor_vi::CVBundle&) override { return 0; }
    void EmptyOperation(int) override {}
    void SetITSMode(int mode) override { itsModes.push_back(mode); }
    void StartMapDataRequest() override { ++dataRequestStarts; }
    void StopMapDataRequest() override { ++dataRequestStops; }
    ~CRecordingDataEngine() override;

    // What Init answers (1 unless set) and what it was given.
    static int initResult;
    std::vector<std::string> roots;  // cfg, vmp, tmp, tmp past, import, navi (UTF-8)
    int cx = 0, cy = 0, scale = 0;
    int limits[4] = {0, 0, 0, 0};
    std::vector<unsigned> commands;
    std::vector<int> itsModes;
    int dataRequestStarts = 0, dataRequestStops = 0;
    _tamor_framework::CQVSDQuery* streetDes = nullptr;  // the test's
    int satEmptyMapLength = 0;
    unsigned char* satEmptyMap = nullptr;  // taken over from command 111

private:
    _tamor_framework::CVRefCount m_ref;
};

// The stand-in parts this build can register: the four base layers, the
// layers AddLayer and the navigation calls create, and the data engine.
// refuse: the code a part's factory answers instead of building (0 builds).
struct RecordingPart {
    const char* name;
    const char* classId;
    int refuse;
};
std::vector<RecordingPart>& RecordingParts();
// Registers every part of RecordingParts() (a name already registered keeps
// its factory); the number registered.
int RegisterRecordingParts();
// The part's entry by registry name, or null.
RecordingPart* FindRecordingPart(const char* name);
// The last engine the data engine factory built (it lives while the control
// holds it).
CRecordingDataEngine* LastRecordingDataEngine();

}  // namespace tamor_test
