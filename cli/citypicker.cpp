// `tamor-navi citypicker`: the city picker's model: the provinces of the
// district file sorted as the picker shows them (those whose offline data
// is ready first, then by pinyin) with their cities, the saved choice, and
// the last chosen province and city. --choose makes a choice as the picker
// page does and saves it.
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/common/QLiteStorage.h"
#include "app/search/QCityPickerModel.h"
#include "app/search/QNaviSearchHelper.h"
#include "cli/Command.h"
#include "cli/HeldStores.h"
#include "cli/Text.h"
#include "platform/device/Device.h"
#include "vi/vos/vsi/VError.h"

namespace tamor_cli {

namespace {

// Builds a fresh OptionSpec on each call. The command object at the end of the file gets this
// function itself, while RunCityPicker calls it for the spec that UsageError needs. An option name
// here must match the string that RunCityPicker passes to Has and Get.
OptionSpec CityPickerSpec() {
    OptionSpec s("citypicker", "show the city picker's provinces and cities and the saved choice");
    s.Value("district", "FILE", "the district file (default: NaviDistrict.cfg of the application package)")
        .Value("docs", "DIR", "the Documents folder; with --package the offline data decides the order")
        .Value("package", "DIR", "the application package, as `appdata gen --package` writes it")
        .Value("library", "DIR", "the Library folder of the key-value stores (default: the platform's)")
        .Value("choose", "PID[,CID]", "choose a province, or a city of it, as the picker does, and save the choice")
        .Flag("json", "print one JSON object")
        .Notes(
            "Without --docs and --package no province counts as ready and the order is by pinyin alone; with\n"
            "them a province is ready when the offline-data model (its missions in the Library folder) has it\n"
            "and the country-wide package downloaded. Text: one line per province \"PID NAME PINYIN [ready]\",\n"
            "its cities below as \"  CID NAME rc 0|1\", then the choice and the last chosen province and city.\n"
            "JSON: "
            "{\"wl\":[{\"pi\",\"pn\",\"py\",\"ready\",\"pl\":[{\"ci\",\"cn\",\"rc\"}]}],\"choice\":{\"selectedPID\",\n"
            "\"selectedCID\",\"selectedSection\",\"selectedPIndex\",\"selectedCIndex\",\"tableViewOffsetY\",\n"
            "\"bHasSelected\"},\"lastProvince\":{\"pi\",\"pn\"} or null,\"lastCity\":{\"ci\",\"cn\"} or null}.\n"
            "--choose is refused while a run of the application holds the Library folder.");
    return s;
}

// Lets a unique_ptr own a cJSON tree. cJSON_Delete frees the children too, so only the root is
// held this way; nodes attached to it stay plain pointers.
struct JsonDeleter {
    void operator()(cJSON* p) const { cJSON_Delete(p); }
};

// "PID" or "PID,CID", ids from 0 to 2^31 - 1.
bool ParseChoice(const std::string& text, long long* pid, long long* cid) {
    // Without a comma, find gives npos and substr(0, npos) is the whole text, so "12" yields pid
    // 12 and cid stays -1. "12,34" is cut at index 2 into "12" and "34". Since typed ids start at
    // 0, -1 is free to mean that no city was named.
    const std::size_t comma = text.find(',');
    *cid = -1;
    // The INT32_MAX limit is what lets Choose cast both ids to int without changing them.
    if (!ParseInteger(text.substr(0, comma), 0, INT32_MAX, pid)) return false;
    return comma == std::string::npos || ParseInteger(text.substr(comma + 1), 0, INT32_MAX, cid);
}

// --choose PID[,CID]: the choice made as the page makes it, and saved.
// false after printing why.
bool Choose(QCityPickerModel& model, long long pid, long long cid, const std::string& path) {
    // Both lookups finish before the first setter runs, so an unknown province or city leaves the
    // model and the saved state as they were.
    int pIndex = -1, cIndex = -1;
    const auto& provinces = model.provinceArray();
    // Finds the province's place in the model's sorted array, not in the district file. The place
    // depends on which provinces are ready, so the same pid can get another index when run with
    // other folders. The first match ends the loop.
    for (std::size_t i = 0; i < provinces.size() && pIndex < 0; ++i)
        if (provinces[i].pID() == static_cast<uint32_t>(pid)) pIndex = static_cast<int>(i);
    if (pIndex < 0) {
        std::fprintf(stderr, "tamor-navi citypicker: no province %lld in %s\n", pid, path.c_str());
        return false;
    }
    const auto& cities = provinces[static_cast<std::size_t>(pIndex)].pCities();
    // With cid -1 the loop doesn't run and cIndex stays -1; the check below then lets a choice of
    // a province alone through.
    for (std::size_t k = 0; cid >= 0 && k < cities.size() && cIndex < 0; ++k)
        if (cities[k].cID() == static_cast<uint32_t>(cid)) cIndex = static_cast<int>(k);
    if (cid >= 0 && cIndex < 0) {
        std::fprintf(stderr, "tamor-navi citypicker: province %lld has no city %lld\n", pid, cid);
        return false;
    }
    // For a province alone, both the city id and the city index are stored as -1, which replaces a
    // city chosen earlier. The table offset is not set here, so it keeps the model's value.
    model.setSelectedPID(static_cast<int>(pid));
    model.setSelectedCID(static_cast<int>(cid));
    model.setSelectedPIndex(pIndex);
    model.setSelectedCIndex(cIndex);
    // The section is the province's index: a province third in the array gives 2 for both.
    model.setSelectedSection(pIndex);
    model.setBHasSelected(true);
    // Comes after all the setters, because it is the state they leave in the model that gets
    // saved.
    model.saveState();
    return true;
}

// The provinces and cities, the choice and the last chosen, as JSON.
void PrintPickerJson(QCityPickerModel* model, const QCityPickerModel::DataReady& ready) {
    const ProvinceObject* lastProvince = model->theLastSelectedProvince();
    const CityObject* lastCity = model->theLastSelectedCity();
    // Every node below is attached to this root, directly or through a parent, so each return path
    // frees the lot once.
    std::unique_ptr<cJSON, JsonDeleter> root(cJSON_CreateObject());
    cJSON* wl = cJSON_AddArrayToObject(root.get(), "wl");
    for (const ProvinceObject& p : model->provinceArray()) {
        cJSON* o = cJSON_CreateObject();
        cJSON_AddItemToArray(wl, o);
        cJSON_AddNumberToObject(o, "pi", p.pID());
        cJSON_AddStringToObject(o, "pn", p.pName().c_str());
        cJSON_AddStringToObject(o, "py", p.pinyin().c_str());
        // Asks the same function that the model was created with, so the flag fits the order in
        // which the provinces are listed.
        cJSON_AddBoolToObject(o, "ready", ready(static_cast<int>(p.pID())));
        cJSON* pl = cJSON_AddArrayToObject(o, "pl");
        for (const CityObject& c : p.pCities()) {
            cJSON* co = cJSON_CreateObject();
            cJSON_AddItemToArray(pl, co);
            cJSON_AddNumberToObject(co, "ci", c.cID());
            cJSON_AddStringToObject(co, "cn", c.cName().c_str());
            // Written as the number 1 or 0, unlike "ready", which is a JSON boolean.
            cJSON_AddNumberToObject(co, "rc", c.hasOffRoad() ? 1 : 0);
        }
    }
    cJSON* choice = cJSON_AddObjectToObject(root.get(), "choice");
    cJSON_AddNumberToObject(choice, "selectedPID", model->selectedPID());
    cJSON_AddNumberToObject(choice, "selectedCID", model->selectedCID());
    cJSON_AddNumberToObject(choice, "selectedSection", model->selectedSection());
    cJSON_AddNumberToObject(choice, "selectedPIndex", model->selectedPIndex());
    cJSON_AddNumberToObject(choice, "selectedCIndex", model->selectedCIndex());
    cJSON_AddNumberToObject(choice, "tableViewOffsetY", model->tableViewOffsetY());
    cJSON_AddBoolToObject(choice, "bHasSelected", model->bHasSelected());
    // The key is written in both cases, as an object or as null, so a reader of the JSON can rely
    // on its presence. The same holds for lastCity.
    if (lastProvince) {
        cJSON* o = cJSON_AddObjectToObject(root.get(), "lastProvince");
        cJSON_AddNumberToObject(o, "pi", lastProvince->pID());
        cJSON_AddStringToObject(o, "pn", lastProvince->pName().c_str());
    } else {
        cJSON_AddNullToObject(root.get(), "lastProvince");
    }
    if (lastCity) {
        cJSON* o = cJSON_AddObjectToObject(root.get(), "lastCity");
        cJSON_AddNumberToObject(o, "ci", lastCity->cID());
        cJSON_AddStringToObject(o, "cn", lastCity->cName().c_str());
    } else {
        cJSON_AddNullToObject(root.get(), "lastCity");
    }
    // The printed text is a separate buffer that the root doesn't own, hence its own cJSON_free.
    // It is null if printing fails.
    char* text = cJSON_PrintUnformatted(root.get());
    if (text) std::printf("%s\n", text);
    cJSON_free(text);
}

// The same as text.
void PrintPicker(QCityPickerModel* model, const QCityPickerModel::DataReady& ready) {
    const ProvinceObject* lastProvince = model->theLastSelectedProvince();
    const CityObject* lastCity = model->theLastSelectedCity();
    for (const ProvinceObject& p : model->provinceArray()) {
        std::printf("%u %s %s%s\n", p.pID(), p.pName().c_str(), p.pinyin().c_str(),
                    ready(static_cast<int>(p.pID())) ? " ready" : "");
        for (const CityObject& c : p.pCities())
            std::printf("  %u %s rc %d\n", c.cID(), c.cName().c_str(), c.hasOffRoad() ? 1 : 0);
    }
    // The text form leaves out selectedPIndex, selectedCIndex and bHasSelected; only the JSON has
    // them.
    std::printf("choice: province %d, city %d, section %d, offset %g\n", model->selectedPID(), model->selectedCID(),
                model->selectedSection(), model->tableViewOffsetY());
    if (lastProvince)
        std::printf("last province: %u %s\n", lastProvince->pID(), lastProvince->pName().c_str());
    else
        std::printf("last province: none\n");
    if (lastCity)
        std::printf("last city: %u %s\n", lastCity->cID(), lastCity->cName().c_str());
    else
        std::printf("last city: none\n");
}

// Checks the arguments first, then sets the folders, takes the store, loads the model, applies a
// choice and prints. Each stage relies on the ones before it, and a failure after the argument
// checks returns 1.
int RunCityPicker(const Args& a) {
    const OptionSpec spec = CityPickerSpec();
    // Unequal flags mean that exactly one of the two was given. From here on, testing either
    // option is enough to know about both.
    if (a.Has("docs") != a.Has("package")) return UsageError(spec, "--docs and --package go together");
    if (a.Has("docs") && (a.Get("docs").empty() || a.Get("package").empty()))
        return UsageError(spec, "--docs and --package take folders");
    if (!a.Has("district") && !a.Has("package"))
        return UsageError(spec, "no district file: give --district FILE or --docs DIR --package DIR");
    if (a.Has("district") && a.Get("district").empty()) return UsageError(spec, "--district takes a file");
    if (a.Has("library") && a.Get("library").empty()) return UsageError(spec, "--library takes a folder");
    if (!a.Positional().empty()) return UsageError(spec, "unexpected word " + a.Positional()[0]);
    long long pid = -1, cid = -1;
    if (a.Has("choose") && !ParseChoice(a.Get("choose"), &pid, &cid))
        return UsageError(spec, "--choose takes PID or PID,CID (whole numbers from 0), not " + a.Get("choose"));

    // A Documents folder that is something else would read as one with no
    // province downloaded: said instead. One not made yet holds none.
    if (a.Has("docs") && !CheckOutputFolder("citypicker", a.Get("docs"))) return 1;
    // The folders are handed over through the environment, so this must precede the Device, store
    // and helper calls below. The last argument, 1, makes an option override a value already set.
    if (a.Has("docs")) {
        setenv("TAMOR_DOCUMENTS", a.Get("docs").c_str(), 1);
        setenv("TAMOR_APP_PACKAGE", a.Get("package").c_str(), 1);
    }
    if (a.Has("library")) setenv("TAMOR_LIBRARY", a.Get("library").c_str(), 1);
    // A choice is saved into the Library's common store.
    if (a.Has("choose") && !HoldStores("citypicker", tamor_platform::Device::LibraryDirectory())) return 1;
    // Fetched only after TAMOR_LIBRARY is set and, for a choice, after the stores are held.
    QCommonLiteStorage* store = QCommonLiteStorage::getInstance();
    if (store->path().empty()) {
        std::fprintf(stderr, "tamor-navi citypicker: the stores' folder cannot be made under the Library folder\n");
        return 1;
    }
    // An explicit --district wins over the package's own file. No separator is put between folder
    // and file name here.
    const std::string path =
        a.Has("district") ? a.Get("district") : tamor_platform::Device::AppPackageDirectory() + kNaviDistrictFileName;
    // Without --docs the answer is false for every id, so the search helper is never asked for.
    // The same function goes to the model for sorting and to the printers for the ready mark.
    QCityPickerModel::DataReady ready = [](int) { return false; };
    if (a.Has("docs")) ready = [](int id) { return QNaviSearchHelper::getInstance()->checkDataReady(id); };
    // Cleared right before loading, so that a non-zero code afterwards comes from the load and not
    // from an earlier step.
    _tamor_vi::VClearLastFailure();
    std::unique_ptr<QCityPickerModel> model = QCityPickerModel::initWithDistrictFilePath(path, store, ready);
    if (!model && _tamor_vi::VLastFailure().code != 0) {
        // What kept the file from being read (a folder, no such file).
        std::fprintf(stderr, "tamor-navi citypicker: %s\n", _tamor_vi::VLastFailure().message);
        return 1;
    }
    // Reached with no failure recorded, so the message lists the possible causes and names the
    // path instead.
    if (!model) {
        std::fprintf(stderr,
                     "tamor-navi citypicker: %s: no district file (missing, not UTF-8 JSON, or without \"wl\")\n",
                     path.c_str());
        return 1;
    }
    // Done before printing, so the output already shows the new choice. If it is refused, nothing
    // goes to standard output.
    if (a.Has("choose") && !Choose(*model, pid, cid, path)) return 1;
    if (a.Has("json"))
        PrintPickerJson(model.get(), ready);
    else
        PrintPicker(model.get(), ready);
    return FinishOutput(0, "citypicker");
}

}  // namespace

// Ties the command name to its spec and run functions; RunCityPicker is reached only through this
// object.
TamorCommand cityPickerCmd("citypicker", CityPickerSpec, RunCityPicker);

}  // namespace tamor_cli
