#pragma once
// The base of the page models: a delegate, not owned, told of updates.

class ModelDelegate {
public:
    virtual ~ModelDelegate() = default;
    virtual void update() = 0;
};

class BaseModel {
public:
    virtual ~BaseModel() = default;
    ModelDelegate* delegate = nullptr;
    // Tells the delegate, when there is one.
    virtual void update() {
        if (delegate) delegate->update();
    }
};
