#pragma once

#include <functional>
#include <memory>

class QWidget;

// Base of the per-screen models: owned by the screen, made once, disposed with it.
class TesselModel {
  public:
    virtual ~TesselModel() { dispose(); }
    bool isInitialized() const { return initialized_; }
    void init(QWidget* /*context*/) { initialized_ = true; }
    // Releases what the model owns; called when its screen goes.
    virtual void dispose() {}

  private:
    bool initialized_ = false;
};

template <typename Model>
std::unique_ptr<Model> createModel(QWidget* context,
                                   const std::function<std::unique_ptr<Model>()>& defaultBuilder)
{
    std::unique_ptr<Model> model = defaultBuilder();
    model->init(context);
    return model;
}
