#pragma once
// The base of the offline pages' controllers: a list of models it is the
// delegate of. Models tell it of changes through update(); nothing in the
// application sends any, so the link carries no traffic yet.
#include <string>
#include <vector>

#include "app/offline/BaseModel.h"

class BaseController : public ModelDelegate {
public:
    BaseController() = default;
    // Clears the delegate of every model still pointing here.
    ~BaseController() override;
    BaseController(const BaseController&) = delete;
    BaseController& operator=(const BaseController&) = delete;

    // Appends the model and becomes its delegate; null is ignored.
    void registerModel(BaseModel* model);
    // Clears the model's delegate when it is this controller, then drops
    // it from the list; null is ignored.
    void unregisterModel(BaseModel* model);
    // The first registered model of the class (its ClassName), else null.
    BaseModel* getModelFromListByName(const std::string& className) const;
    virtual int handleMessage(int msg, int lParam, int wParam);
    void update() override {}

    const std::vector<BaseModel*>& modelList() const { return _modelList; }
    void setModelList(std::vector<BaseModel*> list) { _modelList = std::move(list); }

protected:
    std::vector<BaseModel*> _modelList;  // not owned
};
