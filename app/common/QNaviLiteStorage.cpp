#include "app/common/QNaviLiteStorage.h"

const char* const kQNaviCurPlayingTextLen = "q_navi_curplaying_textLen";

void QMutableDictionary::setValue(double value, const std::string& key) {
    std::lock_guard<std::mutex> g(mutex_);
    values_[key] = value;
}

bool QMutableDictionary::valueForKey(const std::string& key, double* value) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return false;
    *value = it->second;
    return true;
}

void QMutableDictionary::removeValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> g(mutex_);
    values_.erase(key);
}

QNaviLiteStorage* QNaviLiteStorage::getInstance() {
    static QNaviLiteStorage* store = new QNaviLiteStorage;  // lives as long as the process
    return store;
}
