#pragma once

#include "engine.h"

#include <QWidget>

#include <memory>

// The program's one top-level window: it starts the engine on the application library and
// embeds the engine's view as the child that fills it.
class HostWindow : public QWidget {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    // Shows the window with `title` at `origin` and `size` (logical units) and starts the engine
    // in it. False when the engine or its view cannot be made; then nothing is embedded.
    bool open(const QString& title, QPoint origin, QSize size);

    // Closing the window ends the event loop.
    void setQuitWhenClosed(bool quit) { setAttribute(Qt::WA_QuitOnClose, quit); }

    ViewController* viewController() const { return viewController_.get(); }

protected:
    bool event(QEvent* event) override;

private:
    bool afterOpen();
    void registerNativePlugins(Engine& engine);

    EngineProject project_;
    std::unique_ptr<ViewController> viewController_;
};
