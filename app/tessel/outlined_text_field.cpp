#include "tessel/outlined_text_field.h"

#include "tessel/tessel_widget_util.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QValidator>

namespace {

// A single-line field holds no line break: one that comes with pasted or dropped text (a key
// copied from a file with its line end) is dropped. Nothing else is changed.
class NoLineBreaks : public QValidator {
  public:
    using QValidator::QValidator;

    State validate(QString& input, int& position) const override
    {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            const QChar c = input[i];
            if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029)) {
                input.remove(i, 1);
                position -= i < position ? 1 : 0;
            }
        }
        return Acceptable;
    }
};

constexpr int kLabelRoom = 8; // above the outline, for the floating label
constexpr int kFieldHeight = 56 + kLabelRoom;
constexpr int kPadding = 16;
} // namespace

OutlinedTextField::OutlinedTextField(QString label, QString hint, QLineEdit* editor, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), hint_(std::move(hint)), editor_(editor)
{
    editor_->setParent(this);
    editor_->setFrame(false);
    editor_->setAttribute(Qt::WA_MacShowFocusRect, false);
    editor_->setAccessibleName(label_);
    editor_->setValidator(new NoLineBreaks(editor_));
    editor_->installEventFilter(this);
    setFixedHeight(kFieldHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusProxy(editor_);
    connect(editor_, &QLineEdit::textChanged, this, qOverload<>(&QWidget::update));
}

void OutlinedTextField::setLook(Look look)
{
    look_ = std::move(look);
    applyTextStyle(editor_, look_.textStyle);
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, look_.hintStyle.color.value_or(Qt::gray));
    editor_->setPalette(palette);
    update();
}

bool OutlinedTextField::floating() const
{
    return editor_->hasFocus() || !editor_->text().isEmpty();
}

bool OutlinedTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The hint shows only while the field is focused.
        editor_->setPlaceholderText(event->type() == QEvent::FocusIn ? hint_ : QString());
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void OutlinedTextField::resizeEvent(QResizeEvent*)
{
    editor_->setGeometry(kPadding, kLabelRoom + 8, width() - 2 * kPadding, height() - kLabelRoom - 16);
}

void OutlinedTextField::mousePressEvent(QMouseEvent* event)
{
    // The padding and the label belong to the field: the press is taken, not left to the screen
    // (whose background releases the focus).
    editor_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

void OutlinedTextField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = look_.outlineWidth / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half + kLabelRoom, -half, -half);

    QFont labelFont = look_.textStyle.font();
    if (floating()) {
        labelFont.setPixelSize(12);
    }
    const QFontMetricsF metrics(labelFont);
    const double labelWidth = metrics.horizontalAdvance(label_);

    if (floating()) {
        // A gap in the top edge where the label sits.
        painter.setClipRegion(
            QRegion(rect()).subtracted(QRect(kPadding - 4, kLabelRoom - 2, qCeil(labelWidth) + 8, 5)));
    }
    painter.setPen(QPen(editor_->hasFocus() ? look_.focusOutline : look_.idleOutline, look_.outlineWidth));
    painter.drawRoundedRect(box, look_.radius, look_.radius);
    painter.setClipping(false);

    painter.setFont(labelFont);
    painter.setPen(look_.textStyle.color.value_or(Qt::white));
    if (floating()) {
        painter.drawText(QPointF(kPadding, kLabelRoom + metrics.ascent() / 2 - 1), label_);
    } else if (editor_->text().isEmpty()) {
        painter.drawText(QRectF(kPadding, kLabelRoom, width() - 2 * kPadding, height() - kLabelRoom),
                         Qt::AlignVCenter, label_);
    }
}
