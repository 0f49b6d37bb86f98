#pragma once
// A city as the search and offline-data pages pass it around: the engine's
// district id, its province's id and the name shown. A plain value; the
// pages hold it by shared pointer so that "no city" is a null pointer.
#include <memory>
#include <string>

class QCityModel {
public:
    QCityModel() = default;
    QCityModel(int city, int province, std::string name)
        : cityID(city), provinceID(province), cityName(std::move(name)) {}

    // cityWithID:provinceID:name:
    static std::shared_ptr<QCityModel> cityWithID(int city, int province, const std::string& name) {
        return std::make_shared<QCityModel>(city, province, name);
    }

    int cityID = 0;  // engine district id; -1 for a province without a city
    int provinceID = 0;
    std::string cityName;  // UTF-8
};
