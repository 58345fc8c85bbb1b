#include "tessel/tessel_widgets.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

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
