#pragma once
// The provinces and their cities as the district file of the application
// package ("NaviDistrict.cfg", UTF-8 JSON) lists them, and the user's last
// choice in the city picker. The search screens take the chosen city or
// province as their district, look cities up by id or name and ask whether
// a city offers traffic information. The list is read once; provinces are
// sorted with those whose offline data is ready first, then by pinyin.
// The choice, the open section and the scroll offset survive restarts in
// the common store ("citypickermodel_" keys). Main thread only.
//
// The file: {"wl": [{"pi": province id, "pn": name, "py": pinyin,
// "pl": [{"ci": city id, "cn": name, "rc": traffic offered (non-zero)}]}]};
// other keys are ignored.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCommonLiteStorage;
struct cJSON;

class CityObject {
public:
    CityObject() = default;
    // From one entry of "pl"; missing fields are 0 or empty.
    static CityObject initWithDict(const cJSON* dict);

    bool hasOffRoad() const { return _hasOffRoad; }
    uint32_t cID() const { return _cID; }
    const std::string& cName() const { return _cName; }
    void setHasOffRoad(bool v) { _hasOffRoad = v; }
    void setCID(uint32_t v) { _cID = v; }
    void setCName(std::string v) { _cName = std::move(v); }

private:
    bool _hasOffRoad = false;
    uint32_t _cID = 0;
    std::string _cName;
};

class ProvinceObject {
public:
    ProvinceObject() = default;
    // From one entry of "wl", its cities in file order.
    static ProvinceObject initWithDict(const cJSON* dict);
    // -1 when this comes before other, 1 after, 0 for neither: a province
    // whose data is ready first, else by pinyin (plain byte order).
    int compareProvince(const ProvinceObject& other, const std::function<bool(int)>& dataReady) const;

    std::vector<CityObject>& pCities() { return _pCities; }
    const std::vector<CityObject>& pCities() const { return _pCities; }
    const std::string& pinyin() const { return _pinyin; }
    uint32_t pID() const { return _pID; }
    const std::string& pName() const { return _pName; }
    void setPinyin(std::string v) { _pinyin = std::move(v); }
    void setPID(uint32_t v) { _pID = v; }
    void setPName(std::string v) { _pName = std::move(v); }

private:
    std::vector<CityObject> _pCities;
    std::string _pinyin;
    uint32_t _pID = 0;
    std::string _pName;
};

// Keys of the common store.
extern const char* const kCityPickerSelectedCityId;      // "citypickermodel_selectedcityid"
extern const char* const kCityPickerSelectedProvinceId;  // "citypickermodel_selectedprovinceid"
extern const char* const kCityPickerTableViewOffset;     // "citypickermodel_tableviewoffset"
extern const char* const kCityPickerSelectedSection;     // "citypickermodel_selectedsection"
// The district file in the application package.
extern const char* const kNaviDistrictFileName;  // "NaviDistrict.cfg"

class QCityPickerModel {
public:
    // Whether a province's offline data is ready (by province id).
    using DataReady = std::function<bool(int provinceId)>;

    // The shared model, read on first use from the application package;
    // null while the file cannot be read (the next call tries again).
    static QCityPickerModel* getInstance();
    // A model from a district file over a common store (not owned);
    // dataReady empty: the search helper's check. Null when the file cannot
    // be read as UTF-8 text, is no JSON object or lacks the "wl" array.
    static std::unique_ptr<QCityPickerModel> initWithDistrictFilePath(const std::string& path,
                                                                      QCommonLiteStorage* store,
                                                                      DataReady dataReady = {});

    void sortProvinceArray();
    void getState();
    // Writes the four values into the common store and saves it.
    void saveState();
    // Sorts, reads the saved state and finds the chosen province and city.
    void updateData();

    const ProvinceObject* theLastSelectedProvince() const;
    const CityObject* theLastSelectedCity() const;
    const CityObject* getCityWithName(const std::string& name) const;
    const CityObject* getCityWithID(uint32_t id) const;
    const ProvinceObject* getProvinceWithName(const std::string& name) const;
    const ProvinceObject* getProvinceWithID(uint32_t id) const;
    // Some city with that id offers traffic information; NO for a negative id.
    bool hasOffRoadData(int cityId) const;

    float tableViewOffsetY() const { return _tableViewOffsetY; }
    int selectedPID() const { return _selectedPID; }
    int selectedSection() const { return _selectedSection; }
    int selectedCID() const { return _selectedCID; }
    bool bHasSelected() const { return _bHasSelected; }
    int selectedPIndex() const { return _selectedPIndex; }
    int selectedCIndex() const { return _selectedCIndex; }
    std::vector<ProvinceObject>& provinceArray() { return _provinceArray; }
    const std::vector<ProvinceObject>& provinceArray() const { return _provinceArray; }
    void setTableViewOffsetY(float v) { _tableViewOffsetY = v; }
    void setSelectedPID(int v) { _selectedPID = v; }
    void setSelectedSection(int v) { _selectedSection = v; }
    void setSelectedCID(int v) { _selectedCID = v; }
    void setBHasSelected(bool v) { _bHasSelected = v; }
    void setSelectedPIndex(int v) { _selectedPIndex = v; }
    void setSelectedCIndex(int v) { _selectedCIndex = v; }
    void setProvinceArray(std::vector<ProvinceObject> v) { _provinceArray = std::move(v); }

private:
    QCityPickerModel(QCommonLiteStorage* store, DataReady dataReady);

    QCommonLiteStorage* store_;
    DataReady dataReady_;
    float _tableViewOffsetY = 0;
    int _selectedPID = -1;
    int _selectedSection = -1;
    int _selectedCID = -1;
    bool _bHasSelected = false;
    int _selectedPIndex = -1;
    std::vector<ProvinceObject> _provinceArray;
    int _selectedCIndex = -1;
};
