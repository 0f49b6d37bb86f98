#pragma once
// The addresses and values of the information services (the store's
// version lookup, the feedback service) and the About page's contacts, from
// the resources' "info_service.json". Every value is empty unless the file
// sets it: an empty host means the service is not asked. The values (the
// token suffix above all) are never written to the log.
#include <string>

struct QNaviInfoConfig {
    std::string storeHost;       // "host[:port]" of the store's version lookup
    std::string storeAppId;      // the application's id in the store
    std::string storeWebsite;    // "http://host" of the store's web pages
    std::string productWebsite;  // "http://host" of the product's web page
    std::string userGroup;       // the user group's number
    std::string feedbackHost;    // "host[:port]" of the feedback service
    std::string tokenSuffix;     // the feedback token's suffix

    // The values of a settings text; false with *why (no value named) when
    // it is no JSON object or a value is not a text.
    static bool Parse(const std::string& json, QNaviInfoConfig* out, std::string* why);
    // A missing file gives the empty values.
    static bool Load(const std::string& path, QNaviInfoConfig* out, std::string* why);
    // The values in use: the file's (read once; refused files give the empty
    // values, with a message naming the file), with the service host when
    // one was set.
    static QNaviInfoConfig current();
    // The resources' file, or what SetPath names (tests); resets what was read.
    static std::string Path();
    static void SetPath(const std::string& path);
    // Both services answered by one host for this run ("host:port"; empty
    // removes it): the stand-in information service.
    static void SetServiceHost(const std::string& hostPort);
};
