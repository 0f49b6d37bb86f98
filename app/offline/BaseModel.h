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
    // The model's class, as controllers look models up by name.
    virtual const char* ClassName() const { return "BaseModel"; }
    // Tells the delegate, when there is one.
    virtual void update() {
        if (delegate) delegate->update();
    }
};
