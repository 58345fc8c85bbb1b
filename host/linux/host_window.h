#pragma once

#include "../shared/first_size.h"
#include "engine_client.h"

#include <QRect>
#include <QWidget>

#include <memory>

// The first client size: `wanted`, shrunk where it would reach past the available screen area
// from a frame at `origin`. The frame's own edges are not known before the window is shown.
inline QSize fittedFirstSize(QPoint origin, QSize wanted, QRect available)
{
    const FirstSize fitted = fitFirstSize(origin.x(), origin.y(), {wanted.width(), wanted.height()},
                                          available.right() + 1, available.bottom() + 1);
    return {fitted.width, fitted.height};
}

// The program's one top-level window: it starts the engine on the application library and
// embeds the engine's view as the child that fills it.
class HostWindow : public QWidget {
  public:
    explicit HostWindow(EngineProject project);
    ~HostWindow() override;

    // Shows the window with `title`, its frame's top-left corner at `origin` and its client area
    // `size` (logical units, shrunk to fit the screen's available area), and starts the engine in
    // it. False when the engine or its view cannot be made; then nothing is embedded.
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
