/*
 * Keeps both ends of the link between a controller and its models: raw pointers in the list, and
 * each registered model's delegate pointing back.
 */
#include "app/offlineui/BaseController.h"

#include <algorithm>

BaseController::~BaseController() {
    // Reads every listed model, so a model must be unregistered before it is destroyed.
    for (BaseModel* m : _modelList)
        if (m->delegate == this) m->delegate = nullptr;
}

void BaseController::registerModel(BaseModel* model) {
    if (!model) return;
    _modelList.push_back(model);
    model->delegate = this;
}

void BaseController::unregisterModel(BaseModel* model) {
    if (!model) return;
    if (model->delegate == this) model->delegate = nullptr;
    // Drops every occurrence, since registerModel accepts duplicates.
    _modelList.erase(std::remove(_modelList.begin(), _modelList.end(), model), _modelList.end());
}

BaseModel* BaseController::getModelFromListByName(const std::string& className) const {
    for (BaseModel* m : _modelList)
        if (className == m->ClassName()) return m;
    return nullptr;
}

int BaseController::handleMessage(int, int, int) { return 0; }
