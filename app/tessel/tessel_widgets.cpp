#include "tessel/tessel_widgets.h"

#include "tessel/tessel_widget_util.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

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

TsButtonWidget::TsButtonWidget(QString text, AsyncAction onPressed, TsButtonOptions options,
                               bool showLoadingIndicator, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), onPressed_(std::move(onPressed)),
      showLoadingIndicator_(showLoadingIndicator), indicator_(new BusyIndicator(this))
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text_);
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

QCoro::Task<> guardedPress(QWidget* owner, bool& loading, AsyncAction action,
                           std::function<void(bool busy)> busyChanged)
{
    if (loading) {
        co_return;
    }
    QPointer<QWidget> alive(owner);
    loading = true;
    busyChanged(true);
    std::exception_ptr failure;
    try {
        if (action) {
            co_await action();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive) { // a button closed meanwhile is left alone
        loading = false;
        busyChanged(false);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

bool isPressEvent(QWidget* button, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton && button->rect().contains(mouse->position().toPoint());
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        return key->key() == Qt::Key_Space && !key->isAutoRepeat();
    }
    return false;
}

QCoro::Task<> TsButtonWidget::press()
{
    return guardedPress(this, loading_, onPressed_, [this](bool busy) {
        if (showLoadingIndicator_) {
            indicator_->move((width() - indicator_->width()) / 2, (height() - indicator_->height()) / 2);
            indicator_->setVisible(busy);
        }
        update();
    });
}

bool TsButtonWidget::event(QEvent* event)
{
    if (isPressEvent(this, event)) {
        runDetached(press());
        return true;
    }
    return QWidget::event(event);
}

QFont TsButtonWidget::fittedLabelFont(int available) const
{
    TextStyle style = options_.textStyle.withoutColor();
    QFont font = style.font();
    while (QFontMetricsF(font).horizontalAdvance(text_) > available && style.size > 12) {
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
    if (options_.borderWidth > 0 && options_.borderColor.alpha() > 0) {
        painter.setPen(QPen(options_.borderColor, options_.borderWidth));
        painter.drawPath(shape);
    }
    if (hasFocus()) { // a visible focus ring for keyboard users
        painter.setPen(QPen(QColor(255, 255, 255, 160), 2, Qt::DotLine));
        painter.drawRoundedRect(box.adjusted(3, 3, -3, -3), options_.borderRadius, options_.borderRadius);
    }
    if (loading_ && showLoadingIndicator_) {
        return;
    }
    if (options_.textStyle.size == 0) {
        return; // a font size of 0 hides the label
    }
    const QRect content = rect().marginsRemoved(options_.insets);
    const QFont font = fittedLabelFont(content.width());
    painter.setFont(font);
    painter.setPen(options_.textStyle.color.value_or(Qt::white));
    const QString label = QFontMetrics(font).elidedText(text_, Qt::ElideRight, content.width());
    painter.drawText(content, Qt::AlignCenter | Qt::TextSingleLine, label);
}
