/*
 * Loads the district list from a JSON file into provinces that own their cities, and ties it to
 * the user's last choice in the common store. Loading checks and parses the text, then updateData
 * sorts the provinces, reads the saved ids and turns them into positions in the sorted array. Ids
 * are stored rather than positions, because the order shifts with the offline data that is ready.
 * The lookups return pointers into the province array, so these hold only until the next sort or
 * replacement of that array.
 */
#include "app/search/QCityPickerModel.h"

#include <cJSON.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "app/common/QLiteStorage.h"
#include "app/search/QNaviSearchHelper.h"
#include "platform/device/Device.h"
#include "vi/vos/vsi/VFile.h"

using tamor_platform::PlistValue;

const char* const kCityPickerSelectedCityId = "citypickermodel_selectedcityid";
const char* const kCityPickerSelectedProvinceId = "citypickermodel_selectedprovinceid";
const char* const kCityPickerTableViewOffset = "citypickermodel_tableviewoffset";
const char* const kCityPickerSelectedSection = "citypickermodel_selectedsection";
const char* const kNaviDistrictFileName = "NaviDistrict.cfg";

namespace {

// A JSON number or a decimal string as a 64-bit integer (fraction cut);
// anything else, or a value out of range, is 0.
int64_t Integer(const cJSON* item) {
    double v = 0;
    if (cJSON_IsNumber(item)) {
        v = item->valuedouble;
    } else if (cJSON_IsString(item) && item->valuestring) {
        v = std::strtod(item->valuestring, nullptr);
    } else {
        return 0;
    }
    // The check has to precede the cast, since converting a double that does not fit is undefined.
    // The bound lies just under the 64-bit limit of about 9.223e18.
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
    return static_cast<int64_t>(v);
}

// An id as the unsigned 32-bit field holds it (wrapping as the conversion
// of a stored number does).
uint32_t Unsigned(const cJSON* item) { return static_cast<uint32_t>(Integer(item)); }

// A value of another kind, such as a number given as a name, reads as empty, just like a missing
// one.
std::string Text(const cJSON* item) {
    return cJSON_IsString(item) && item->valuestring ? std::string(item->valuestring) : std::string();
}

// Walks the text one code point at a time: the lead byte gives the number of continuation bytes
// and the top bits, and each continuation byte adds six bits. For E5 8C 97, more is 2 and cp goes
// from 5 to 0x14C to 0x5317. Empty text is valid.
bool ValidUtf8(const std::string& s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int more = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            // Reached by a stray continuation byte, by C0 and C1, which could only start overlong
            // forms, and by F5 and above, which lie beyond U+10FFFF.
            return false;
        }
        // The bytes left include the lead byte, so a sequence with more = 2 needs at least 3. This
        // keeps the reads of s[i + k] inside the text.
        if (n - i <= static_cast<std::size_t>(more)) return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values above U+10FFFF.
        if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

// Frees the whole parsed tree on every way out of the loader. The provinces and cities copy their
// text, so they do not depend on the tree.
struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};

}  // namespace

CityObject CityObject::initWithDict(const cJSON* dict) {
    CityObject c;
    c._cID = Unsigned(cJSON_GetObjectItemCaseSensitive(dict, "ci"));
    c._cName = Text(cJSON_GetObjectItemCaseSensitive(dict, "cn"));
    // The fraction is cut before the test against zero: 1 and "1" give true, 0.5 gives false.
    c._hasOffRoad = static_cast<int32_t>(Integer(cJSON_GetObjectItemCaseSensitive(dict, "rc"))) != 0;
    return c;
}

ProvinceObject ProvinceObject::initWithDict(const cJSON* dict) {
    ProvinceObject p;
    p._pID = Unsigned(cJSON_GetObjectItemCaseSensitive(dict, "pi"));
    p._pName = Text(cJSON_GetObjectItemCaseSensitive(dict, "pn"));
    p._pinyin = Text(cJSON_GetObjectItemCaseSensitive(dict, "py"));
    // The loop macro treats a null list as empty, so a province without "pl" simply has no cities.
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(dict, "pl");
    const cJSON* city = nullptr;
    // Entries that are not objects carry no city.
    cJSON_ArrayForEach(city, list) {
        if (cJSON_IsObject(city)) p._pCities.push_back(CityObject::initWithDict(city));
    }
    return p;
}

// Asks dataReady twice per comparison, which is why sortProvinceArray spells out the same rule
// over stored answers instead of calling this. A change to the order has to be made in both.
int ProvinceObject::compareProvince(const ProvinceObject& other, const std::function<bool(int)>& dataReady) const {
    const bool a = dataReady(static_cast<int>(_pID));
    const bool b = dataReady(static_cast<int>(other._pID));
    if (a != b) return a ? -1 : 1;
    const int c = _pinyin.compare(other._pinyin);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

QCityPickerModel::QCityPickerModel(QCommonLiteStorage* store, DataReady dataReady)
    : store_(store), dataReady_(std::move(dataReady)) {
    // The helper is fetched inside the lambda, at each check, so building a model does not need it
    // yet.
    if (!dataReady_) dataReady_ = [](int id) { return QNaviSearchHelper::getInstance()->checkDataReady(id); };
}

QCityPickerModel* QCityPickerModel::getInstance() {
    // Kept once made; a failed read is tried again at the next call.
    static std::unique_ptr<QCityPickerModel> model;
    if (!model) {
        model = initWithDistrictFilePath(tamor_platform::Device::AppPackageDirectory() + kNaviDistrictFileName,
                                         QCommonLiteStorage::getInstance());
    }
    return model.get();
}

std::unique_ptr<QCityPickerModel> QCityPickerModel::initWithDistrictFilePath(const std::string& path,
                                                                             QCommonLiteStorage* store,
                                                                             DataReady dataReady) {
    std::string text;
    // The encoding is checked here because cJSON copies bytes above 0x7F into its strings without
    // validating them.
    if (!_tamor_vi::VReadWholeFile(path, &text) || !ValidUtf8(text)) return nullptr;
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_ParseWithLength(text.data(), text.size()));
    // A failed parse leaves a null root, which cJSON_IsObject also answers with false.
    if (!cJSON_IsObject(root.get())) return nullptr;
    const cJSON* wl = cJSON_GetObjectItemCaseSensitive(root.get(), "wl");
    if (!cJSON_IsArray(wl)) return nullptr;

    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<QCityPickerModel> m(new QCityPickerModel(store, std::move(dataReady)));
    const cJSON* p = nullptr;
    // Entries that are not objects carry no province.
    cJSON_ArrayForEach(p, wl) {
        if (cJSON_IsObject(p)) m->_provinceArray.push_back(ProvinceObject::initWithDict(p));
    }
    // updateData sets the positions only when it finds a match, so they have to start as "none".
    m->_selectedPIndex = -1;
    m->_selectedCIndex = -1;
    m->updateData();
    return m;
}

void QCityPickerModel::sortProvinceArray() {
    // Each province's readiness is asked once per sort: the answer does not
    // change during it, and asking reads the mission store.
    std::vector<std::pair<bool, ProvinceObject>> keyed;
    keyed.reserve(_provinceArray.size());
    // std::move is only a cast here. The province is moved inside emplace_back, after the
    // readiness check has read its id.
    for (ProvinceObject& p : _provinceArray) keyed.emplace_back(dataReady_(static_cast<int>(p.pID())), std::move(p));
    // With only province 7 (zhejiang) ready, the order is 7, then anhui, beijing, hebei. The sort
    // is stable, so provinces equal in both keys keep the order they had before it.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first;
        return a.second.pinyin() < b.second.pinyin();
    });
    // What is left in the array are moved-from shells, so it is emptied before the sorted
    // provinces move back in.
    _provinceArray.clear();
    for (auto& k : keyed) _provinceArray.push_back(std::move(k.second));
}

void QCityPickerModel::getState() {
    const QMutableDictionary& d = store_->getStorage();
    _selectedCID = d.intValueForKey(kCityPickerSelectedCityId, -1);
    _selectedPID = d.intValueForKey(kCityPickerSelectedProvinceId, -1);
    _tableViewOffsetY = d.floatValueForKey(kCityPickerTableViewOffset, 0);
    _selectedSection = d.intValueForKey(kCityPickerSelectedSection, -1);
}

// The two positions and bHasSelected are not stored: updateData works the positions out again from
// the ids, and the flag starts as false in a new model.
void QCityPickerModel::saveState() {
    QMutableDictionary& d = store_->getStorage();
    d.setValue(PlistValue::Integer(_selectedCID), kCityPickerSelectedCityId);
    d.setValue(PlistValue::Integer(_selectedPID), kCityPickerSelectedProvinceId);
    d.setValue(PlistValue::Real(_tableViewOffsetY), kCityPickerTableViewOffset);
    // The section is an int but is stored as a real; getState reads it back as an int, so 3.0
    // becomes 3.
    d.setValue(PlistValue::Real(_selectedSection), kCityPickerSelectedSection);
    store_->saveStorage();
}

// The sort has to come first, because the positions found below index the sorted array; getState
// has to come before the search, because it supplies the ids.
void QCityPickerModel::updateData() {
    sortProvinceArray();
    getState();
    // Negative means no choice. Without this check the cast below would turn -1 into 4294967295
    // and compare that with real ids.
    if (_selectedPID >= 0) {
        for (std::size_t i = 0; i < _provinceArray.size(); ++i) {
            if (_provinceArray[i].pID() != static_cast<uint32_t>(_selectedPID)) continue;
            _selectedPIndex = static_cast<int>(i);
            if (_selectedCID >= 0) {
                const auto& cities = _provinceArray[i].pCities();
                for (std::size_t k = 0; k < cities.size(); ++k) {
                    if (cities[k].cID() == static_cast<uint32_t>(_selectedCID)) {
                        _selectedCIndex = static_cast<int>(k);
                        break;
                    }
                }
            }
            break;
        }
    }
    // The chosen province's position overrides the saved section, which may date from another sort
    // order. With province 4 saved alongside section 0 and 4 sorted to position 2, the section
    // becomes 2. Without a position the saved section stands.
    if (_selectedPIndex >= 0) _selectedSection = _selectedPIndex;
}

const ProvinceObject* QCityPickerModel::theLastSelectedProvince() const {
    if (_selectedPID < 0) return nullptr;
    return getProvinceWithID(static_cast<uint32_t>(_selectedPID));
}

const CityObject* QCityPickerModel::theLastSelectedCity() const {
    // A whole province chosen (city -1) matches no city.
    if (_selectedCID < 0) return nullptr;
    // The city is looked for only inside the chosen province, unlike getCityWithID, which takes
    // the first match in the whole list.
    const ProvinceObject* p = theLastSelectedProvince();
    if (!p) return nullptr;
    for (const CityObject& c : p->pCities())
        if (c.cID() == static_cast<uint32_t>(_selectedCID)) return &c;
    return nullptr;
}

// Needs the full name and takes the first match in the current order, so for a name shared by two
// provinces the answer can change when offline data becomes ready.
const CityObject* QCityPickerModel::getCityWithName(const std::string& name) const {
    for (const ProvinceObject& p : _provinceArray)
        for (const CityObject& c : p.pCities())
            if (c.cName() == name) return &c;
    return nullptr;
}

const CityObject* QCityPickerModel::getCityWithID(uint32_t id) const {
    for (const ProvinceObject& p : _provinceArray)
        for (const CityObject& c : p.pCities())
            if (c.cID() == id) return &c;
    return nullptr;
}

const ProvinceObject* QCityPickerModel::getProvinceWithName(const std::string& name) const {
    for (const ProvinceObject& p : _provinceArray)
        if (p.pName() == name) return &p;
    return nullptr;
}

const ProvinceObject* QCityPickerModel::getProvinceWithID(uint32_t id) const {
    for (const ProvinceObject& p : _provinceArray)
        if (p.pID() == id) return &p;
    return nullptr;
}

// A matching city without the flag does not end the search, so an id listed more than once counts
// as offered if one of its entries has it.
bool QCityPickerModel::hasOffRoadData(int cityId) const {
    if (cityId < 0) return false;
    for (const ProvinceObject& p : _provinceArray)
        for (const CityObject& c : p.pCities())
            if (c.cID() == static_cast<uint32_t>(cityId) && c.hasOffRoad()) return true;
    return false;
}
