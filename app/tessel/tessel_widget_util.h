#pragma once

#include "tessel/nav/nav.h"
#include "tessel/tessel_theme.h"

#include <QCoroTask>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

// The one sink for failures that nothing handled: they are logged, never shown.
void reportUncaughtError(const std::exception_ptr& error);

// Runs a task to its end without anyone awaiting it; a failure goes to reportUncaughtError.
void runDetached(QCoro::Task<> task);

// Applies `change` and rebuilds `screen`, only while the screen is still shown.
template <typename Screen> void safeSetState(Screen* screen, const std::function<void()>& change = {})
{
    if (isMounted(screen)) {
        if (change) {
            change();
        }
        screen->rebuild();
    }
}

// [x, y, z] with a separator between neighbours: [x, s, y, s, z].
template <typename T> QList<T> divide(const QList<T>& items, const T& separator)
{
    QList<T> divided;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0) {
            divided << separator;
        }
        divided << items[i];
    }
    return divided;
}

template <typename T> QList<std::pair<qsizetype, T>> enumerate(const QList<T>& items)
{
    QList<std::pair<qsizetype, T>> pairs;
    for (qsizetype i = 0; i < items.size(); ++i) {
        pairs.emplaceBack(i, items[i]);
    }
    return pairs;
}

// The controller's current text, or "" without one.
inline QString text(const QLineEdit* controller)
{
    return controller != nullptr ? controller->text() : QString();
}

// Releases the keyboard focus: the screen's own first, then whatever holds the primary focus.
void releaseFocus(QWidget* screen);

// Shows `text` in `style` on a label-like widget (font and text colour).
void applyTextStyle(QWidget* widget, const TextStyle& style);

// A scroll area without frame or background of its own, for a screen's content that may not fit
// a small window: the content keeps its full height and scrolls (wheel, scroll bar, keyboard).
QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent);
