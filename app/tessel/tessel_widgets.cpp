#include "tessel/tessel_widgets.h"

#include "tessel/tessel_widget_util.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>
#include <memory>

RoundedSurface::RoundedSurface(QColor fill, double radius, QColor shadow, double blur, QWidget* parent)
    : QWidget(parent), fill_(fill), radius_(radius)
{
    auto* effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(shadow);
    effect->setOffset(0, 2);
    effect->setBlurRadius(blur);
    setGraphicsEffect(effect);
}

void RoundedSurface::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill_);
    painter.drawRoundedRect(rect(), radius_, radius_);
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(23, 23);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusyIndicator::showEvent(QShowEvent*)
{
    if (timer_ == 0) {
        timer_ = startTimer(16);
    }
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    if (timer_ != 0) {
        killTimer(timer_);
        timer_ = 0;
    }
}

void BusyIndicator::timerEvent(QTimerEvent*)
{
    angle_ = (angle_ + 8) % 360;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, 4);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const QRectF arc = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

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

TsButtonWidget::TsButtonWidget(QString text, AsyncAction onPressed, TsButtonOptions options,
                               bool showLoadingIndicator, QWidget* parent)
    : TsPressButton(std::move(onPressed), parent), showLoadingIndicator_(showLoadingIndicator),
      indicator_(new BusyIndicator(this))
{
    setText(text);
    indicator_->hide();
    setOptions(std::move(options));
}

void TsButtonWidget::setOptions(TsButtonOptions options)
{
    options_ = std::move(options);
    indicator_->setColor(options_.textStyle.color.value_or(Qt::white));
    if (std::isinf(options_.width)) {
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(qRound(options_.width));
    }
    setFixedHeight(qRound(options_.height));
    update();
}

QSize TsButtonWidget::sizeHint() const
{
    return {std::isinf(options_.width) ? 200 : qRound(options_.width), qRound(options_.height)};
}

void TsButtonWidget::centreIndicator()
{
    indicator_->move((width() - indicator_->width()) / 2, (height() - indicator_->height()) / 2);
}

void TsButtonWidget::resizeEvent(QResizeEvent*)
{
    centreIndicator(); // the button follows its card's width, the indicator its centre
}

void TsButtonWidget::busyChanged(bool busy)
{
    if (showLoadingIndicator_) {
        centreIndicator();
        indicator_->setVisible(busy);
    }
    update();
}

QFont TsButtonWidget::fittedLabelFont(int available) const
{
    TextStyle style = options_.textStyle.withoutColor();
    QFont font = style.font();
    while (QFontMetricsF(font).horizontalAdvance(text()) > available && style.size > 12) {
        style.size = std::max(12.0, style.size - 1);
        font = style.font();
    }
    return font;
}

void TsButtonWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(options_.borderWidth / 2, options_.borderWidth / 2,
                                               -options_.borderWidth / 2, -options_.borderWidth / 2);
    QPainterPath shape;
    shape.addRoundedRect(box, options_.borderRadius, options_.borderRadius);
    painter.fillPath(shape, options_.color);
    const QColor foreground = options_.textStyle.color.value_or(Qt::white);
    paintHighlight(painter, shape, foreground);
    if (options_.borderWidth > 0 && options_.borderColor.alpha() > 0) {
        painter.setPen(QPen(options_.borderColor, options_.borderWidth));
        painter.drawPath(shape);
    }
    if (hasFocus()) { // a visible focus ring for keyboard users
        painter.setPen(QPen(QColor(255, 255, 255, 160), 2, Qt::DotLine));
        painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), options_.borderRadius, options_.borderRadius);
    }
    if (loading() && showLoadingIndicator_) {
        return;
    }
    if (options_.textStyle.size == 0) {
        return; // a font size of 0 hides the label
    }
    const QRect content = rect().marginsRemoved(options_.insets);
    const QFont font = fittedLabelFont(content.width());
    painter.setFont(font);
    painter.setPen(foreground);
    const QString label = QFontMetrics(font).elidedText(text(), Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, label);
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
