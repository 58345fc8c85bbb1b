#include "tessel/message_bar.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kBarName = QStringLiteral("MessageBar");

// Keeps the bar along the bottom edge while its window is resized.
class MessageBar : public QFrame {
  public:
    MessageBar(const QString& text, const QString& detail, QWidget* window) : QFrame(window)
    {
        setObjectName(kBarName);
        setAccessibleName(text);
        setAccessibleDescription(detail);
        auto* lines = new QVBoxLayout(this);
        lines->setContentsMargins(16, 12, 16, 12);
        lines->setSpacing(2);
        auto* title = new QLabel(text);
        title->setObjectName(QStringLiteral("MessageBarText"));
        lines->addWidget(title);
        if (!detail.isEmpty()) {
            auto* reason = new QLabel(detail);
            reason->setObjectName(QStringLiteral("MessageBarDetail"));
            reason->setWordWrap(true);
            lines->addWidget(reason);
        }
        window->installEventFilter(this);
    }

    void place()
    {
        const QWidget* window = parentWidget();
        const int height = std::max(48, heightForWidth(window->width()));
        setGeometry(0, window->height() - height, window->width(), height);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            place();
        }
        return QFrame::eventFilter(watched, event);
    }
};

// The bar is an alert to assistive technologies, as a toast or a notification is. On the AT-SPI
// bus it is a notification: screen readers there speak one as it shows (an alert message is read
// only when the focus reaches it, and Qt's bridge passes no alert event on).
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
constexpr QAccessible::Role kBarRole = QAccessible::AlertMessage;
#else
constexpr QAccessible::Role kBarRole = QAccessible::Notification;
#endif

QAccessibleInterface* messageBarAccessible(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget != nullptr && className == u"QFrame" && widget->objectName() == kBarName) {
        return new QAccessibleWidget(widget, kBarRole);
    }
    return nullptr;
}

QPointer<MessageBar> currentBar;

} // namespace

std::chrono::milliseconds messageBarDuration(const QString& detail, std::chrono::milliseconds duration)
{
    // About 15 characters a second, after a second to notice the bar.
    const auto reading = std::chrono::milliseconds(1000 + 70 * detail.size());
    return std::max(duration, reading);
}

void showMessageBar(QWidget* context, const QString& text, const QString& detail, QColor textColor,
                    QColor background, std::chrono::milliseconds duration)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(messageBarAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);

    QWidget* window = context->window();
    delete currentBar.data();
    auto* bar = new MessageBar(text, detail, window);
    bar->setStyleSheet(QStringLiteral("QFrame#MessageBar { background: %1; }"
                                      "QLabel { color: %2; font-family: 'Inter'; font-size: 14px; }"
                                      "QLabel#MessageBarDetail { font-size: 13px; }")
                           .arg(background.name(QColor::HexArgb), textColor.name(QColor::HexArgb)));
    bar->place();
    bar->show();
    bar->raise();
    currentBar = bar;
    QAccessibleEvent alert(bar, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
    QTimer::singleShot(messageBarDuration(detail, duration), bar, &QObject::deleteLater);
}

void showMessageBar(QWidget* context, const QString& text, QColor textColor, QColor background,
                    std::chrono::milliseconds duration)
{
    showMessageBar(context, text, QString(), textColor, background, duration);
}
