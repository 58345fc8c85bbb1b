#include "tessel/screen_reader_events.h"

#include "tessel/accessibility_update_chain.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Both rules answer the ways of Qt's AT-SPI bridge and of the screen readers on it; elsewhere
// (UI Automation) the events go on as they are.
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr bool kAtSpi = false;
#else
constexpr bool kAtSpi = true;
#endif

QAccessible::UpdateHandler downstream = nullptr; // the handler installed before ours, if any
QPointer<QObject> lastFocused;                   // the object of the last focus event sent

void forward(QAccessibleEvent* event)
{
    passOnAccessibilityEvent(downstream, event);
}

// The focus event's object and the caret's may be a widget and its focus proxy, or a text and its
// viewport.
bool sameFocus(const QWidget* a, const QWidget* b)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(a);
    return a == b || a->focusProxy() == b || (area != nullptr && area->viewport() == b);
}

bool reachedByFocus(QObject* object)
{
    if (object == nullptr || lastFocused == nullptr) {
        return false;
    }
    if (object == lastFocused) {
        return true;
    }
    const auto* widget = qobject_cast<const QWidget*>(object);
    const auto* focused = qobject_cast<const QWidget*>(lastFocused.data());
    return widget != nullptr && focused != nullptr &&
           (sameFocus(widget, focused) || sameFocus(focused, widget));
}

void caretAfterFocus(QAccessibleEvent* event)
{
    if (event->type() == QAccessible::Focus) {
        lastFocused = event->object();
    } else if (event->type() == QAccessible::TextCaretMoved && !reachedByFocus(event->object())) {
        return;
    } else if (event->type() == QAccessible::DescriptionChanged) {
        // Qt's AT-SPI bridge sends the object, not the new text, which a screen reader cannot
        // speak (Orca fails on it): a new description is read with the next focus instead.
        return;
    }
    forward(event);
}

bool masksItsText(QObject* object)
{
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    return edit != nullptr && edit->echoMode() != QLineEdit::Normal;
}

QKeyEvent* copyOf(const QKeyEvent* key)
{
    return new QKeyEvent(key->type(), key->key(), key->modifiers(), key->nativeScanCode(),
                         key->nativeVirtualKey(), key->nativeModifiers(), key->text(), key->isAutoRepeat(),
                         key->count());
}

// What a field takes as typed text: a printable character, with no modifier but Shift. Other keys
// (moving the caret, deleting, a shortcut) name no character of the text and still reach the screen
// reader, which speaks what they do.
bool typesText(const QKeyEvent* key)
{
    const Qt::KeyboardModifiers commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !key->text().isEmpty() && key->text().front().isPrint() && (key->modifiers() & commands) == 0;
}

// The keys screen readers take as their own modifier (Insert, or Caps Lock in a laptop layout): while
// one is held, the keys that follow are the screen reader's commands, not typing.
bool isScreenReaderModifier(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Insert || key->key() == Qt::Key_CapsLock;
}

bool mayMoveTheFocus(const QKeyEvent* key)
{
    const int code = key->key();
    return code == Qt::Key_Return || code == Qt::Key_Enter || code == Qt::Key_Tab || code == Qt::Key_Backtab;
}

// The screen reader's key listeners are served by an application-wide event filter of the
// platform's bridge: it takes each key as the window system delivers it to a window, holds it
// until the screen reader has heard it, then posts a copy to the window. This filter runs before it
// (it is moved to the front at each focus change) and posts the typed characters of a field that
// masks its text itself, without the screen reader; the copies keep their order with those the
// bridge posts. The field's other keys, and all of them while the screen reader's modifier is held,
// go through the bridge, so that the screen reader's commands work there too.
// After a key that may move the focus (Enter, Tab) has gone to the bridge, the keys that follow are
// held until it reaches its widget: only then is it known whether they go to such a field. Held
// keys are posted without the screen reader too; they are let go after half a second if the screen
// reader kept the key for itself.
class SecretKeyShield : public QObject {
  public:
    explicit SecretKeyShield(QObject* parent) : QObject(parent)
    {
        giveUp_.setSingleShot(true);
        giveUp_.setInterval(500);
        connect(&giveUp_, &QTimer::timeout, this, &SecretKeyShield::letHeldKeysGo);
    }
    ~SecretKeyShield() override { letHeldKeysGo(); }

    void toFront() { qApp->installEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!watched->isWindowType()) {
            // The key is being delivered to a widget; the one awaited has arrived and the focus moved.
            if (awaitedKey_ != 0 && event->type() == QEvent::KeyPress && key->key() == awaitedKey_) {
                awaitedKey_ = 0;
                QMetaObject::invokeMethod(this, &SecretKeyShield::letHeldKeysGo, Qt::QueuedConnection);
            }
            return false;
        }
        if (!event->spontaneous()) {
            return false; // one posted by the bridge or by this filter
        }
        if (isScreenReaderModifier(key)) {
            modifierHeld_ = event->type() == QEvent::KeyPress;
        }
        if (awaitedKey_ != 0 || !held_.isEmpty()) {
            held_.append({QPointer<QObject>(watched), copyOf(key)});
            return true;
        }
        if (masksItsText(QApplication::focusWidget()) && typesText(key) && !modifierHeld_) {
            QCoreApplication::postEvent(watched, copyOf(key));
            return true;
        }
        if (event->type() == QEvent::KeyPress && mayMoveTheFocus(key)) {
            awaitedKey_ = key->key();
            giveUp_.start();
        }
        return false;
    }

  private:
    void letHeldKeysGo()
    {
        awaitedKey_ = 0;
        giveUp_.stop();
        while (!held_.isEmpty()) {
            auto [window, key] = held_.takeFirst();
            if (window) {
                QCoreApplication::postEvent(window, key);
            } else {
                delete key;
            }
        }
    }

    int awaitedKey_ = 0;        // a key that may move the focus, gone to the bridge and not yet delivered
    bool modifierHeld_ = false; // the screen reader's own modifier is down
    QList<std::pair<QPointer<QObject>, QKeyEvent*>> held_;
    QTimer giveUp_;
};

} // namespace

void sendCaretEventsAfterFocus()
{
    static bool installed = false;
    if (!kAtSpi || installed) {
        return;
    }
    installed = true;
    downstream = QAccessible::installUpdateHandler(caretAfterFocus);
}

void keepSecretKeysFromScreenReaders()
{
    static QPointer<SecretKeyShield> shield;
    if (!kAtSpi || shield || qApp == nullptr) {
        return;
    }
    shield = new SecretKeyShield(qApp);
    shield->toFront();
    // Ahead of the bridge's filter, which is installed when a screen reader appears.
    QObject::connect(qApp, &QApplication::focusChanged, shield, [] { shield->toFront(); });
}
