#include "tessel/message_bar.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace {

// Keeps the bar along the bottom edge while its window is resized.
class MessageBar : public QLabel {
  public:
    MessageBar(const QString& text, QWidget* window) : QLabel(text, window)
    {
        setObjectName(QStringLiteral("MessageBar"));
        setAccessibleName(text);
        setMargin(16);
        window->installEventFilter(this);
        place();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize) {
            place();
        }
        return QLabel::eventFilter(watched, event);
    }

  private:
    void place()
    {
        const QWidget* window = parentWidget();
        const int height = 48;
        setGeometry(0, window->height() - height, window->width(), height);
    }
};

QPointer<MessageBar> currentBar;

} // namespace

void showMessageBar(QWidget* context, const QString& text, QColor textColor, QColor background,
                    std::chrono::milliseconds duration)
{
    QWidget* window = context->window();
    delete currentBar.data();
    auto* bar = new MessageBar(text, window);
    bar->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; font-family: 'Inter'; font-size: 14px; }")
            .arg(background.name(QColor::HexArgb), textColor.name(QColor::HexArgb)));
    bar->show();
    bar->raise();
    currentBar = bar;
    QTimer::singleShot(duration, bar, &QObject::deleteLater);
}
