#include "tessel/tessel_widget_util.h"

#include <QApplication>
#include <QLoggingCategory>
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
