/*
 * Turns the two catalogue files into trees of records and answers questions on the directory by
 * id, by text and by rectangle. The directory and the hot-city list share the two helpers at the
 * top, one reading a record file and one installing a downloaded copy, and pass them their own
 * stem. A load empties the list, parses into a local array and swaps that in under the lock, so a
 * refused file leaves no records. Lookups walk down from the top-level records; Search also keeps
 * its last key and results until a reload or Reset drops them.
 */
#include "framework/mapdata/catalog/QVDCDirectory.h"

#include "framework/component/QVAutoLock.h"
#include "framework/mapdata/QVDBBuffer.h"
#include "framework/mapdata/catalog/QVDCFile.h"
#include "vi/vos/vsi/VError.h"

namespace _tamor_framework {

using _tamor_vi::CVRect;
using _tamor_vi::CVString;

namespace {

constexpr char kDirectoryStem[] = "DVDirectory";
constexpr char kHotcityStem[] = "DVHotcity";
constexpr char kExtension[] = ".cfg";

// Reads a file of directory records into list (a new list, swapped in by
// the caller). fver is stored whatever its value. 1, or 0 as Load answers.
int LoadRecordFile(const CVString& path, int* fver, int* dver, CQVDCDirectoryRecordArray& list) {
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(path, buffer);
    // A missing file counts as success with nothing written to the out parameters, so the caller
    // ends with versions 0 and an empty list.
    if (read == QVDC_READ_MISSING) return 1;
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseGbk(buffer.data, buffer.length));
    buffer.Release();
    if (!root || !cJSON_IsObject(root.get())) return V_FAIL(0, "%s: not a JSON object", QVDCPathText(path).c_str());
    int version = 0;
    // The version is stored before it is judged: a file with "fver" 2 fails to load, yet the
    // caller still learns the 2.
    if (!QVDCGetNumber(root.get(), "fver", &version))
        return V_FAIL(0, "%s: \"fver\" is missing or not a number", QVDCPathText(path).c_str());
    *fver = version;
    if (version != 1) return V_FAIL(0, "%s: file version %d, this build reads 1", QVDCPathText(path).c_str(), version);
    int data = 0;
    const cJSON* cities = cJSON_GetObjectItemCaseSensitive(root.get(), "cities");
    if (!QVDCGetNumber(root.get(), "dver", &data) || !cJSON_IsArray(cities))
        return V_FAIL(0, "%s: \"dver\" or \"cities\" is missing or of the wrong type", QVDCPathText(path).c_str());
    *dver = data;
    const cJSON* e = nullptr;
    int leftOut = 0;
    cJSON_ArrayForEach(e, cities) {
        const int at = list.GetSize();
        // Each entry is parsed in its final slot, which saves copying a record with its children.
        // A failed parse shrinks the array again and the next entry takes the same index: good,
        // bad, good end up at 0 and 1.
        if (!list.SetSize(at + 1)) return V_FAIL(0, "%s: no memory for its records", QVDCPathText(path).c_str());
        if (!list[at].Parse(e, &leftOut)) {
            list.SetSize(at);
            // A refused entry counts once, whatever it holds, since Parse gives up before it
            // reaches the children. Children refused inside a kept entry were already counted by
            // Parse.
            ++leftOut;
        }
    }
    QVDCNoteLeftOut(path, leftOut);
    return 1;
}

// Checks the downloaded copy of a record file and moves it into place:
// -1 when there is none, 1 when it was installed, 0 otherwise.
int InstallRecordCopy(const CVString& folder, const char* stem) {
    if (folder.IsEmpty()) return 0;
    const CVString copy = QVDCPath(folder, stem, kExtension, "_svc");
    CQVDBBuffer buffer;
    const int read = QVDCReadFile(copy, buffer);
    if (read == QVDC_READ_MISSING) return -1;
    if (read != QVDC_READ_OK) return 0;
    QVDCJsonPtr root(QVDCParseGbk(buffer.data, buffer.length));
    int version = 0;
    // The order of the tests matters: "fver" is looked up only once the root is known to be an
    // object.
    if (!root || !cJSON_IsObject(root.get()) || !QVDCGetNumber(root.get(), "fver", &version) || version != 1)
        return V_FAIL(0, "%s: not a catalogue file of version 1, kept", QVDCPathText(copy).c_str());
    return QVDCInstallFile(copy, QVDCPath(folder, stem, kExtension));
}

}  // namespace

// ------------------------------------------------------------------ record

CQVDCDirectoryRecord::CQVDCDirectoryRecord() { Reset(); }

CQVDCDirectoryRecord::CQVDCDirectoryRecord(const CQVDCDirectoryRecord& other) : CQVDCDirectoryRecord() {
    *this = other;
}

// Fields are copied and the child pointers swapped with the empty array of the new record, so each
// child still has exactly one owner and the source is left without children.
CQVDCDirectoryRecord::CQVDCDirectoryRecord(CQVDCDirectoryRecord&& other) noexcept : CQVDCDirectoryRecord() {
    CopyFields(other);
    children.Swap(other.children);
}

// Leaves the children out on purpose: assignment clones them, the move constructor swaps them. A
// new field has to be added here and in Reset, or copies lose it.
void CQVDCDirectoryRecord::CopyFields(const CQVDCDirectoryRecord& other) {
    id = other.id;
    name = other.name;
    spelling = other.spelling;
    searchText = other.searchText;
    level = other.level;
    x = other.x;
    y = other.y;
    version = other.version;
    size = other.size;
    bound = other.bound;
    its = other.its;
    dom = other.dom;
    cls = other.cls;
    bakVersion = other.bakVersion;
    labVersion = other.labVersion;
}

CQVDCDirectoryRecord& CQVDCDirectoryRecord::operator=(const CQVDCDirectoryRecord& other) {
    // Without this test a self-assignment would free the very children it is about to clone.
    if (this == &other) return *this;
    FreeChildren();
    CopyFields(other);
    for (int i = 0; i < other.children.GetSize(); ++i) {
        CQVDCDirectoryRecord* child = VNew(CQVDCDirectoryRecord, 1);
        if (!child) break;
        *child = *other.children[i];
        // Until Add succeeds the array does not own the child, so it has to be deleted here.
        if (children.Add(child) < 0) {
            VDelete(child);
            break;
        }
    }
    return *this;
}

CQVDCDirectoryRecord::~CQVDCDirectoryRecord() { FreeChildren(); }

void CQVDCDirectoryRecord::FreeChildren() {
    // Deleting a child runs its destructor, which comes back here for its own children, so the
    // whole subtree goes. RemoveAll then drops the stale pointers, and a second call finds nothing
    // to free.
    for (int i = 0; i < children.GetSize(); ++i) VDelete(children[i]);
    children.RemoveAll();
}

void CQVDCDirectoryRecord::Reset() {
    FreeChildren();
    id = 0;
    name.Empty();
    spelling.Empty();
    searchText.Empty();
    level = 0;
    x = y = 0;
    version = 0;
    size = -1;
    bound.SetRectEmpty();
    its = dom = 0;
    // -1 is neither of the classes 0 and 2 that rectangle queries ask for, so a record left at its
    // defaults is never collected itself.
    cls = -1;
    bakVersion = labVersion = 0;
}

int CQVDCDirectoryRecord::Parse(const cJSON* o, int* leftOut) {
    Reset();
    if (!cJSON_IsObject(o)) return 0;
    // The chain stops at the first failure and leaves the fields read so far filled in, so a
    // record whose Parse returned 0 must be discarded, as both callers do.
    if (!QVDCGetNumber(o, "i", &id) || !QVDCGetText(o, "n", name) || !QVDCGetText(o, "p", spelling) ||
        !QVDCIsPackageName(spelling) || !QVDCGetText(o, "h", searchText) || !QVDCGetNumber(o, "l", &level) ||
        !QVDCGetNumber(o, "x", &x) || !QVDCGetNumber(o, "y", &y) || !QVDCGetNumber(o, "v", &version))
        return 0;
    // The results are ignored because these two members are optional: missing or of the wrong
    // type, they stay at the 0 set by Reset.
    QVDCGetNumber(o, "vbak", &bakVersion);
    QVDCGetNumber(o, "vlab", &labVersion);
    if (!QVDCGetNumber(o, "s", &size) || !QVDCGetNumber(o, "bl", &bound.left) || !QVDCGetNumber(o, "bt", &bound.top) ||
        !QVDCGetNumber(o, "br", &bound.right) || !QVDCGetNumber(o, "bb", &bound.bottom) ||
        !QVDCGetNumber(o, "its", &its) || !QVDCGetNumber(o, "dom", &dom) || !QVDCGetNumber(o, "cl", &cls))
        return 0;
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(o, "c");
    // A missing "c", or one that is not an array, simply means a record without children.
    if (cJSON_IsArray(list)) {
        const cJSON* e = nullptr;
        cJSON_ArrayForEach(e, list) {
            CQVDCDirectoryRecord* child = VNew(CQVDCDirectoryRecord, 1);
            if (!child) break;
            if (!child->Parse(e, leftOut) || children.Add(child) < 0) {
                VDelete(child);
                if (leftOut) ++*leftOut;
            }
        }
    }
    return 1;
}

// The list receives pointers into this tree, not copies, and does not own them.
int CQVDCDirectoryRecord::GetLeafRecords(CQVDCDirectoryRecordPtrArray* out) {
    if (!out) return 0;
    if (children.GetSize() == 0) {
        out->Add(this);
        return 1;
    }
    for (int i = 0; i < children.GetSize(); ++i) children[i]->GetLeafRecords(out);
    return 1;
}

// --------------------------------------------------------------- directory

CQVDCDirectory::CQVDCDirectory() : fileVersion(0), dataVersion(0) {
    static const unsigned short kName[] = {'Q', 'V', 'D', 'C', 'D', 'i', 'r', 'e', 'c', 't', 'o', 'r', 'y', 0};
    lock.Create(kName);
}

CQVDCDirectory::~CQVDCDirectory() { Reset(); }

void CQVDCDirectory::Reset() {
    CQVAutoLock hold(&lock);
    fileVersion = 0;
    dataVersion = 0;
    records.RemoveAll();
    lastSearch.Empty();
    results.RemoveAll();
}

int CQVDCDirectory::Load(const CVString& from) {
    CQVAutoLock hold(&lock);
    // The folder must outlive Reset: the path below is built from it, and UpdateFromService passes
    // this same member back in.
    folder = from;
    Reset();
    int fver = 0, dver = 0;
    CQVDCDirectoryRecordArray list;
    const int ok = LoadRecordFile(QVDCPath(folder, kDirectoryStem, kExtension), &fver, &dver, list);
    fileVersion = fver;
    if (!ok) return 0;
    dataVersion = dver;
    // Reset has emptied records, so the swap hands over the new array without copying any record.
    records.Swap(list);
    return 1;
}

int CQVDCDirectory::UpdateFromService() {
    // Held from the install to the end of the reload, which takes it again; this relies on the
    // mutex being recursive.
    CQVAutoLock hold(&lock);
    const int installed = InstallRecordCopy(folder, kDirectoryStem);
    // "No copy" is -1 and has to be tested first, since the zero test below would let it through
    // to a needless reload.
    if (installed < 0) return 1;
    if (!installed) return 0;
    Load(folder);
    return 1;
}

namespace {

// With duplicate ids the first one met wins, a parent before its children and an earlier sibling's
// subtree before a later sibling.
CQVDCDirectoryRecord* FindIn(CQVDCDirectoryRecord& r, int id) {
    if (r.id == id) return &r;
    for (int i = 0; i < r.children.GetSize(); ++i)
        if (CQVDCDirectoryRecord* found = FindIn(*r.children[i], id)) return found;
    return nullptr;
}

bool Matches(const CQVDCDirectoryRecord& r, const CVString& key) {
    const int n = key.GetLength();
    // The length test keeps a key longer than the spelling from matching. "dong" finds
    // "dongcheng", while "cheng" does not, because a spelling is compared from its start.
    return r.name.Find(key.GetBuffer()) >= 0 || r.searchText.Find(key.GetBuffer()) >= 0 ||
           (r.spelling.GetLength() >= n && _tamor_vi::vwcsncmp(r.spelling.GetBuffer(), key.GetBuffer(), n) == 0);
}

void SearchIn(const CQVDCDirectoryRecord& r, const CVString& key, CQVDCDirectoryRecordArray& out) {
    // A match is copied with its whole subtree and ends the descent, so a city is not listed again
    // beneath a province that already matched.
    if (Matches(r, key)) {
        out.Add(r);
        return;
    }
    for (int i = 0; i < r.children.GetSize(); ++i) SearchIn(*r.children[i], key, out);
}

void CollectIn(CQVDCDirectoryRecord& r, int wanted, const CVRect& rect, CQVDCDirectoryRecordPtrArray& out) {
    // Records of another class are passed through without testing their own bound. A record of the
    // wanted class ends the descent, whether or not it overlaps: class 0 stops at the country,
    // class 2 goes through country and province to the cities.
    if (r.cls != wanted) {
        for (int i = 0; i < r.children.GetSize(); ++i) CollectIn(*r.children[i], wanted, rect, out);
        return;
    }
    if (QVDCOverlaps(rect, r.bound)) out.Add(&r);
}

}  // namespace

CQVDCDirectoryRecord* CQVDCDirectory::FindById(int id) {
    CQVAutoLock hold(&lock);
    for (int i = 0; i < records.GetSize(); ++i)
        if (CQVDCDirectoryRecord* found = FindIn(records[i], id)) return found;
    return nullptr;
}

CQVDCDirectoryRecordArray* CQVDCDirectory::Search(const CVString& text) {
    CQVAutoLock hold(&lock);
    if (text.IsEmpty()) {
        // The old key has to go, because results now holds every top-level record; otherwise
        // repeating that key would return them all as its matches.
        lastSearch.Empty();
        results.Copy(records);
        return &results;
    }
    CVString key = text;
    key.MakeLower();
    if (key == lastSearch) return &results;
    CQVDCDirectoryRecordArray found;
    for (int i = 0; i < records.GetSize(); ++i) SearchIn(records[i], key, found);
    // The caller gets the address of the member, so a pointer from an earlier search shows the new
    // results from here on.
    results.Swap(found);
    lastSearch = key;
    return &results;
}

bool CQVDCDirectory::GetRecordsInRect(unsigned int kind, int level, const CVRect* rect,
                                      CQVDCDirectoryRecordPtrArray& out) {
    CQVAutoLock hold(&lock);
    if (!rect || kind == 0xFFFFFFFFu) return false;
    // Only the low 16 bits of the level count: 65547 is taken as 11, and -1 becomes 65535, which
    // the range tests refuse.
    const unsigned short lv = static_cast<unsigned short>(level);
    int threshold = -1;  // other kinds collect nothing
    switch (kind) {
        case 1:
        case 0x100000:
            if (lv < 3 || lv > 20) return false;
            threshold = 11;
            break;
        case 256:
            if (lv < 3 || lv > 20) return false;
            threshold = 14;
            break;
        case 16:
            if (lv < 6 || lv > 20) return false;
            threshold = 10;
            break;
        default:
            break;
    }
    if (threshold >= 0) {
        // For kind 1, level 10 asks for class 0 and level 11 for class 2; kind 16 already switches
        // at level 10.
        const int wanted = lv < threshold ? 0 : 2;
        for (int i = 0; i < records.GetSize(); ++i) CollectIn(records[i], wanted, *rect, out);
    }
    return out.GetSize() > 0;
}

bool CQVDCDirectory::IsITSAvailable(int level, const CVRect* rect) {
    CQVAutoLock hold(&lock);
    CQVDCDirectoryRecordPtrArray found;
    found.SetSize(0, 16);
    GetRecordsInRect(16, level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i)
        if (found[i]->its & 1) return true;
    return false;
}

bool CQVDCDirectory::IsDOMAvailable(int level, const CVRect* rect) {
    CQVAutoLock hold(&lock);
    CQVDCDirectoryRecordPtrArray found;
    found.SetSize(0, 16);
    GetRecordsInRect(256, level, rect, found);
    for (int i = 0; i < found.GetSize(); ++i)
        if (found[i]->dom) return true;
    return false;
}

// -------------------------------------------------------------- hot cities

CQVDCHotcity::CQVDCHotcity() : fileVersion(0), dataVersion(0) {
    static const unsigned short kName[] = {'C', 'Q', 'V', 'D', 'C', 'H', 'o', 't', 'c', 'i', 't', 'y', 0};
    lock.Create(kName);
}

CQVDCHotcity::~CQVDCHotcity() { Reset(); }

void CQVDCHotcity::Reset() {
    CQVAutoLock hold(&lock);
    fileVersion = 0;
    dataVersion = 0;
    records.RemoveAll();
}

// Follows the same steps as the directory's Load with the other stem, so a change to the order of
// loading belongs in both.
int CQVDCHotcity::Load(const CVString& from) {
    CQVAutoLock hold(&lock);
    folder = from;
    Reset();
    int fver = 0, dver = 0;
    CQVDCDirectoryRecordArray list;
    const int ok = LoadRecordFile(QVDCPath(folder, kHotcityStem, kExtension), &fver, &dver, list);
    fileVersion = fver;
    if (!ok) return 0;
    dataVersion = dver;
    records.Swap(list);
    return 1;
}

int CQVDCHotcity::UpdateFromService() {
    const int installed = InstallRecordCopy(folder, kHotcityStem);
    if (installed < 0) return 1;
    if (!installed) return 0;
    Load(folder);
    return 1;
}

CQVDCDirectoryRecordArray* CQVDCHotcity::GetRecords() {
    CQVAutoLock hold(&lock);
    // The address stays the same across reloads; what changes is the content of the array, which
    // Load swaps.
    return &records;
}

}  // namespace _tamor_framework
