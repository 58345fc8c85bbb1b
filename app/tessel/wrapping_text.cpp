#include "tessel/wrapping_text.h"

#include "tessel/secret_clipboard.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QWheelEvent>

#include <memory>

WrappingText::WrappingText(QWidget* parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::ClickFocus); // Ctrl+C after a selection; Tab passes it by
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setAcceptRichText(false);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    viewport()->setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void WrappingText::setText(const QString& text)
{
    if (text == toPlainText()) {
        return;
    }
    setPlainText(text);
    setAlignment(alignment_);
    measuredWidth_ = -1;
    updateGeometry();
}

void WrappingText::setAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
}

int WrappingText::heightForWidth(int width) const
{
    if (width != measuredWidth_) {
        // Lay a copy out at that width: the shown document keeps the width it is shown at.
        std::unique_ptr<QTextDocument> copy(document()->clone());
        copy->setTextWidth(width);
        measuredWidth_ = width;
        measuredHeight_ = qCeil(copy->size().height());
    }
    return measuredHeight_;
}

QSize WrappingText::sizeHint() const
{
    const int width = this->width() > 0 ? this->width() : 200;
    return {width, heightForWidth(width)};
}

QSize WrappingText::minimumSizeHint() const
{
    return {0, 0};
}

void WrappingText::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    updateGeometry();
}

void WrappingText::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        measuredWidth_ = -1;
        updateGeometry();
    }
}

void WrappingText::wheelEvent(QWheelEvent* event)
{
    event->ignore(); // the text never scrolls by itself: the wheel scrolls the panel around it
}

void WrappingText::setReachableByTab(bool reachable)
{
    setFocusPolicy(reachable ? Qt::StrongFocus : Qt::ClickFocus);
    setTabChangesFocus(true);
    setTextInteractionFlags(reachable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                      : Qt::TextSelectableByMouse);
}

void WrappingText::focusInEvent(QFocusEvent* event)
{
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QTextEdit::focusInEvent(event);
    viewport()->update();
}

void WrappingText::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

void WrappingText::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (keyboardFocus_ && hasFocus()) {
        // In the text's own colour, so that it shows on whatever the text stands on.
        QPainter painter(viewport());
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette().color(QPalette::Text), 2));
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 4, 4);
    }
}

void WrappingText::mousePressEvent(QMouseEvent* event)
{
    // A press on selected text would start dragging it out: it starts a new selection instead.
    if (QTextCursor cursor = textCursor(); cursor.hasSelection()) {
        cursor.clearSelection();
        setTextCursor(cursor);
    }
    QTextEdit::mousePressEvent(event);
}

QMimeData* WrappingText::createMimeDataFromSelection() const
{
    return secretSelectionData(textCursor().selection().toPlainText());
}
