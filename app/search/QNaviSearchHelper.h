#pragma once
// What the search screens ask of the offline data before they search
// offline. Main thread.
class OfflineResModel;

class QNaviSearchHelper {
public:
    // The shared helper over the shared offline-data model.
    static QNaviSearchHelper* getInstance();
    // A helper over another model (not owned; tools and tests).
    explicit QNaviSearchHelper(OfflineResModel* model);

    // The province's data is downloaded and the offline data as a whole is
    // ready (the country-wide package and a province).
    bool checkDataReady(int provinceId) const;

private:
    OfflineResModel* model_;
};
