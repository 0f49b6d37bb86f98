#pragma once
// CQVMDDataVMP: the offline packages of the vector map. It reads the
// installed city packages (three package readers, base, background and
// label kinds, behind one frame lock; a look-up tries the open package
// first, then the catalogue's candidates), and it downloads catalogue files
// and city packages one at a time from a mission queue through a client of
// the HTTP client pool, keeps the downloaded-package records up to date and
// installs complete packages ("_svc") once their check text is right.
// Every change is reported on the message bus as message 65289 with a
// sub-code (see the enum below) and a value.
//
// Lock order: import lock, request lock, mission-queue lock, the records'
// lock (catalogue->userdat), frame lock. The HTTP client's own locks come
// before all of them: its events arrive holding them, so no client call is
// made here while one of ours is held on a thread other than the client's.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/QVDBEntiy.h"
#include "framework/mapdata/QVDBID.h"
#include "framework/mapdata/QVDBMission.h"
#include "framework/mapdata/vmap/QVMDFrame.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vbase/VRect.h"
#include "vi/vos/vbase/VString.h"
#include "vi/vos/vsi/VMutex.h"

namespace _tamor_framework {

class CQVDCCatalog;
class CQVDCUserdatRecord;
class CQVDCUserdatHalf;
class IVHttpClientPoolInterface;

// The offline-data event and its sub-codes.
enum {
    kQVMPMsgOfflineData = 65289,
    kQVMPSubStateChanged = 0,  // city id, or -1 for many
    kQVMPSubWifiFirst = 1,
    kQVMPSubWifiMore = 2,
    kQVMPSubServerInfo = 4,
    kQVMPSubImportDone = 6,  // packages installed from the import folder
    kQVMPSubProgress = 8,    // percent + 65536 x city id
    kQVMPSubStarted = 9,     // the last city started
    kQVMPSubFailed = 10,
    kQVMPSubComplete = 12,  // "_svc" written: answer with command 210
    kQVMPSubStylesDone = 13,
    kQVMPSubStgChanged = 63,
    kQVMPSubStdChanged = 71,
    kQVMPSubImportFound = 101,
    kQVMPSubImportOne = 102,
    kQVMPSubWriteFailed = -1,
};

// The request tag of the package client's requests.
enum { kQVMPRequestType = 13 };

class CQVMDDataVMP : public CVHttpEventObserver {
public:
    // Takes a client of the pool when one is registered (without it no
    // mission is ever sent).
    CQVMDDataVMP();
    ~CQVMDDataVMP() override;
    CQVMDDataVMP(const CQVMDDataVMP&) = delete;
    CQVMDDataVMP& operator=(const CQVMDDataVMP&) = delete;

    // Initialises the three frames on the package folder (created when
    // missing), configures the client, pauses the downloads the last exit
    // cut off and queues the version report and the version query. 1, or 0
    // for an empty folder or a missing catalogue or buffer.
    int Init(const _tamor_vi::CVString& vmpRoot, const _tamor_vi::CVString& importRoot, CQVDCCatalog* catalogue,
             CQVDBBuffer* buffer, int cacheLimit);
    // Forgets the folders, catalogue and buffer, empties the queue, closes
    // the three packages; option 1.
    void Reset();
    // 1 when an installed package of the kind holds data for the unit of
    // the level under the rectangle (levels up to 10: the overview package).
    int HasUnit(int level, const _tamor_vi::CVRect* rect, const CQVDBID* id, int kind);
    // The unit's entity (the caller's), or null.
    CQVDBEntiy* GetUnit(int level, const _tamor_vi::CVRect* rect, int kind);

    // Hands an online unit of the background (16) or label (256) kind to
    // the installed package that holds it (see CQVMDFrame::WriteUnit); the
    // level is the id's request level, the place its bound. Runs on the
    // HTTP thread: the frame lock is only tried, and the frame reads
    // through a buffer of this call's own, never the engine's shared one.
    // 1 when a package took it; kind 1 packages are never patched (0).
    int UpdateUnit(const CQVDBID* id, const unsigned char* data, int size, int kind);

    // The offline commands 100-102, 108, 200-216; others answer 0. in is a
    // pointer to an int (100: a CVString; 203: a CVArray<CQVDCUserdatHalf>);
    // out a pointer to a pointer (210: to the delete-invalid int).
    int Command(int code, void* input, void* output);

    // Pops the next mission and sends it, unless a request runs.
    void StartNextMission();
    // Queues a mission at the tail (a style mission raises the count of
    // styles outstanding) and starts it when nothing runs.
    int AddMission(const CQVDBMission& mission);

    int OnHttpEvent(_tamor_vi::CVHttpClient* client, int eventId, void* data, int length,
                    const HttpEventRecord* record) override;

    // The operations behind the commands.
    int StartDownload(int cityId);
    int ResumeDownload(int cityId);
    int UpdateCityData(int cityId);
    int PauseDownload(int cityId);
    int RemoveCityData(int cityId, int post = 1);
    int RemoveAllCityData();
    int ImportPackages(int fromImportFolder, int deleteInvalid);
    // The packages of the import folder the last import from it did not
    // take, one line each: "PATH: not imported: REASON".
    const std::vector<std::string>& ImportRefusals() const { return importRefusals_; }
    int PauseAll();
    int ResumeAll(int mode);
    int StopAll(int reason);
    int SetServerInfo(const _tamor_vi::CVArray<CQVDCUserdatHalf>* halves);
    int AddWifiLog(int cityId);

    CQVMDFrame* FrameOf(int kind);

    // Fields, in the order of the design.
    _tamor_vi::CVString dataRoot;
    _tamor_vi::CVString importRoot;
    CQVDCCatalog* catalogue = nullptr;
    CQVDBBuffer* buffer = nullptr;
    _tamor_vi::CVMutex frameLock;
    CQVMDFrame base{1};
    CQVMDFrame background{16};
    CQVMDFrame label{256};
    CQVDBMissionQueue missions;
    int32_t stylesOutstanding = 0;
    _tamor_vi::CVMutex requestLock;
    _tamor_vi::CVHttpClient* client = nullptr;
    IVHttpClientPoolInterface* pool = nullptr;
    int32_t requestNumber = 0;
    CQVDBMission current;
    int32_t restarted = 0;
    CQVDBBuffer received;
    _tamor_vi::CVMutex importLock;
    uint32_t lastProgressTime = 0;
    int32_t progressInterval = 0;
    uint32_t lastSaveTime = 0;
    int32_t saveNow = 1;
    int32_t option = 1;

private:
    // The request's own facts beside the design's fields.
    int32_t partsSeen_ = 0;      // a part of the current request arrived
    int32_t currentFailed_ = 0;  // the current request ended in 1006
    int32_t rangeOffset_ = 0;    // where the current request's range starts
    CQVDBMission restartPending_;
    // The request number of the mission taken and not yet ended; 0 when
    // none is.
    int32_t openMission_ = 0;
    // Lets a deferred start find out that this object is gone.
    std::shared_ptr<CQVMDDataVMP*> self_;
    std::vector<std::string> importRefusals_;

    int SendCurrent(const CQVDBMission& mission, int fromZero);
    // Ends the open mission (its answer is handled; with a number, only
    // when that mission is still the open one) and starts the next.
    void NextMission(int number = 0);
    void MarkStarted(const CQVDBMission& mission);
    // Withdraws the running request (its later events are dropped).
    void CancelRequest();
    // Cancels the running request when it is one of the package's missions
    // (kind 0: any of them); 1 when it was.
    int CancelIfCurrent(const _tamor_vi::CVString& name, int type);
    void ResetFramesOf(const _tamor_vi::CVString& name, int kind);
    void RemoveQueuedPackages(const _tamor_vi::CVString& name);
    void QueueRecord(const CQVDCUserdatRecord& r, int atHead);
    int RequeueCity(int cityId, const std::function<bool(CQVDCUserdatRecord&)>& change);

    void OnPackagePart(const unsigned char* data, int length, int complete);
    void OnCatalogueComplete(const unsigned char* data, int length);
    void OnFailure(int eventId);
    void OnContentChanged();
    void UpdateProgress(CQVDCUserdatRecord* r, int total, int complete);
    void SetPackageState(CQVDCUserdatRecord* r, int type, int state);
    int FolderOf(int type, _tamor_vi::CVString& folder) const;
    // Ends the open mission and starts the next from the main queue.
    void DeferStart();

    int ImportFrom(int fromImportFolder, int deleteInvalid);
    // Records the sound packages installed under their city's name in the
    // data folder without a record (a province's download puts them there),
    // so they are drawn from now on; each city recorded is posted.
    void RecordInstalledPackages();
};

// Posts the offline-data event (sub-code, value).
void QVMPPost(int subCode, int value);

}  // namespace _tamor_framework
