#include "app/search/QNaviSearchHelper.h"

#include <string>

#include "app/offline/OfflineResModel.h"

QNaviSearchHelper* QNaviSearchHelper::getInstance() {
    static QNaviSearchHelper* helper = new QNaviSearchHelper(nullptr);
    return helper;
}

QNaviSearchHelper::QNaviSearchHelper(OfflineResModel* model) : model_(model) {}

bool QNaviSearchHelper::checkDataReady(int provinceId) const {
    // The shared model is looked up at each call: it may be released and
    // made again.
    const OfflineResModel* model = model_ ? model_ : OfflineResModel::getInstance();
    if (!model) return false;
    return model->isProvinceDownloaded(std::to_string(provinceId)) && model->isDataReady();
}
