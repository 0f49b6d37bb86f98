#pragma once
// The city picker's rows. QCityCell: a city's name on the list's band,
// pressed while selected. QProvinceCell: the whole-province row, with a
// download button at its right (invisible once the province's data is
// ready) and no pressed look.
#include <memory>
#include <string>

#include "platform/ui/Controls.h"

class QCityCell : public tamor_platform::TableViewCell {
    TAMOR_UI_CLASS(QCityCell, TableViewCell)
public:
    explicit QCityCell(const std::string& reuseId);
    tamor_platform::Label& titleLabel() { return *_titleLabel; }
    void SetSelectedLook(bool on) override;

protected:
    void LayoutSubviews() override;
    std::shared_ptr<tamor_platform::Label> _titleLabel;
    std::shared_ptr<tamor_platform::ImageView> bg_, pressedBg_;
};

class QProvinceCell : public QCityCell {
    TAMOR_UI_CLASS(QProvinceCell, QCityCell)
public:
    explicit QProvinceCell(const std::string& reuseId);
    tamor_platform::Button& downloadBtn() { return *_downloadBtn; }
    void SetSelectedLook(bool) override {}

protected:
    void LayoutSubviews() override;

private:
    std::shared_ptr<tamor_platform::Button> _downloadBtn;
};
