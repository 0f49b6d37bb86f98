#pragma once
// The key-value store of the navigation views. For now only its global
// dictionary, kept in memory: numbers by key ("q_navi_" keys), which the
// guidance page, its views and the text-to-speech manager share. Thread-safe
// (the speech and voice threads write it).
#include <map>
#include <mutex>
#include <string>

class QMutableDictionary {
public:
    void setValue(double value, const std::string& key);
    // False (and *value untouched) when the key holds nothing.
    bool valueForKey(const std::string& key, double* value) const;
    void removeValueForKey(const std::string& key);

private:
    mutable std::mutex mutex_;
    std::map<std::string, double> values_;
};

class QNaviLiteStorage {
public:
    static QNaviLiteStorage* getInstance();
    QMutableDictionary& getGlobalLiteStorage() { return global_; }

private:
    QNaviLiteStorage() = default;
    QMutableDictionary global_;
};

// Keys of the global dictionary.
// The length in UTF-16 units of the last text handed to the speech kit.
extern const char* const kQNaviCurPlayingTextLen;  // "q_navi_curplaying_textLen"
