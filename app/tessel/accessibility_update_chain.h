#pragma once

#include <QAccessible>

// Our accessibility update handlers sit in a chain in front of the platform's bridge: each hands
// an event on to the handler installed before it, and the last one to the bridge itself.
inline void passOnAccessibilityEvent(QAccessible::UpdateHandler downstream, QAccessibleEvent* event)
{
    if (downstream != nullptr) {
        downstream(event);
        return;
    }
    // Qt hands an event to the platform's bridge only while no handler is installed: step aside
    // for this one event, then put back whatever is installed (ours, or one chained in front).
    // The second pass repeats only Qt's own step for an item view's TableModelChanged (moving the
    // view's cached cells again); the program shows no item view.
    const QAccessible::UpdateHandler current = QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(current);
}
