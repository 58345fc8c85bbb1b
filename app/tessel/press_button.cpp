#include "tessel/press_button.h"

#include "tessel/tessel_widget_util.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

TsPressButton::TsPressButton(AsyncAction onPressed, QWidget* parent)
    : QAbstractButton(parent), onPressed_(std::move(onPressed))
{
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover); // repaint when the pointer enters or leaves
    connect(this, &QAbstractButton::clicked, this, [this] { runDetached(press()); });
}

QCoro::Task<> TsPressButton::press()
{
    if (loading_) {
        co_return;
    }
    QPointer<TsPressButton> alive(this);
    AsyncAction action = onPressed_; // the action's own copy: the button may go while it runs
    loading_ = true;
    busyChanged(true);
    std::exception_ptr failure;
    try {
        if (action) {
            QCoro::Task<> running = action();
            co_await std::move(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) { // a button closed meanwhile is left alone
        loading_ = false;
        busyChanged(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void TsPressButton::keyPressEvent(QKeyEvent* event)
{
    // Space is the button's own key; Enter presses a focused button as well.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void TsPressButton::paintHighlight(QPainter& painter, const QPainterPath& shape, QColor foreground) const
{
    const double opacity = isDown() ? 0.24 : underMouse() ? 0.08 : 0;
    if (opacity > 0) {
        foreground.setAlphaF(opacity);
        painter.fillPath(shape, foreground);
    }
}
