#include "host_window.h"

#include "link_opener.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Assistive technology sees the program's top-level object as a window (a plain widget would be a
// filler), named by its title.
QAccessibleInterface* hostWindowAccessible(const QString&, QObject* object)
{
    auto* window = dynamic_cast<HostWindow*>(object);
    return window != nullptr ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

HostWindow::HostWindow(EngineProject project) : project_(std::move(project))
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(hostWindowAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

HostWindow::~HostWindow()
{
    viewController_.reset(); // shuts the engine down before the window goes
}

bool HostWindow::open(const QString& title, QPoint origin, QSize size)
{
    setWindowTitle(title);
    const QScreen* screen = QGuiApplication::screenAt(origin);
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    resize(screen != nullptr ? fittedFirstSize(origin, size, screen->availableGeometry()) : size);
    move(origin); // a window's position is its frame's, as on Windows

    winId(); // the native window exists from here on
    return afterOpen();
}

bool HostWindow::afterOpen()
{
    const qreal ratio = devicePixelRatioF();
    viewController_ =
        std::make_unique<ViewController>(qRound(width() * ratio), qRound(height() * ratio), project_);
    if (!viewController_->engine() || !viewController_->view()) {
        return false;
    }
    registerNativePlugins(*viewController_->engine());
    QWidget* view = viewController_->view()->widget();
    layout()->addWidget(view);
    show();
    view->setFocus();
    return true;
}

void HostWindow::registerNativePlugins(Engine& engine)
{
    LinkOpenerRegisterWithRegistrar(engine.registrarForPlugin(kLinkOpenerPluginName));
}

bool HostWindow::event(QEvent* event)
{
    if (event->type() == QEvent::ApplicationFontChange && viewController_ && viewController_->engine()) {
        viewController_->engine()->reloadSystemFonts();
    }
    return QWidget::event(event);
}
