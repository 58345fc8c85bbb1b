#include "tessel/tessel_widget_util.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScrollBar>
#include <QUnhandledException>

Q_LOGGING_CATEGORY(lcUncaught, "tarnwell.uncaught")

void reportUncaughtError(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // A failure inside a pool task arrives wrapped; log what was thrown there.
        if (wrapped.exception()) {
            reportUncaughtError(wrapped.exception());
        } else {
            qCWarning(lcUncaught) << "uncaught error of unknown kind";
        }
    } catch (const std::exception& e) {
        qCWarning(lcUncaught) << "uncaught error:" << e.what();
    } catch (...) {
        qCWarning(lcUncaught) << "uncaught error of unknown kind";
    }
}

void runDetached(QCoro::Task<> task)
{
    [](QCoro::Task<> inner) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            reportUncaughtError(std::current_exception());
        }
    }(std::move(task));
}

void releaseFocus(QWidget* screen)
{
    if (QWidget* focused = screen->focusWidget()) {
        focused->clearFocus();
    }
    if (QWidget* primary = QApplication::focusWidget()) {
        primary->clearFocus();
    }
}

void applyTextStyle(QWidget* widget, const TextStyle& style)
{
    widget->setFont(style.font());
    QPalette palette = widget->palette();
    const QColor color = style.color.value_or(Qt::white);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFocusPolicy(Qt::NoFocus);
    // A slim, light bar that suits both dark screens, instead of the style's wide grey one.
    area->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 110); border-radius: 3px; min-height: "
        "32px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 170); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    area->setWidget(content);
    // After setWidget, which gives the content a background of its own: the screen's shows through.
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // Whatever takes the focus inside (Enter moving to the next field, say) is scrolled into view.
    QObject::connect(qApp, &QApplication::focusChanged, area, [area](QWidget*, QWidget* now) {
        if (now != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(now)) {
            area->ensureWidgetVisible(now, 0, 8);
        }
    });
    return area;
}
