#include "tessel/tessel_icon_button.h"

#include "tessel/tessel_widget_util.h"

#include <QPainter>
#include <QPainterPath>

TesselIconButton::TesselIconButton(IconSpec icon, double borderRadius, double buttonSize, QColor fillColor,
                                   QColor borderColor, double borderWidth, bool showLoadingIndicator,
                                   AsyncAction onPressed, QWidget* parent)
    : QWidget(parent), borderRadius_(borderRadius), fillColor_(fillColor), borderColor_(borderColor),
      borderWidth_(borderWidth), showLoadingIndicator_(showLoadingIndicator), onPressed_(std::move(onPressed))
{
    setFixedSize(qRound(buttonSize), qRound(buttonSize));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Back"));
    setIcon(icon);
}

void TesselIconButton::setIcon(IconSpec icon)
{
    effectiveIcon_ = icon.glyph;
    iconSize_ = icon.size;
    iconColor_ = icon.color;
    update();
}

QCoro::Task<> TesselIconButton::press()
{
    // Without a busy indicator the icon stays as it is while the action runs.
    return guardedPress(this, loading_, onPressed_, [](bool) {});
}

bool TesselIconButton::event(QEvent* event)
{
    if (isPressEvent(this, event)) {
        runDetached(press());
        return true;
    }
    return QWidget::event(event);
}

void TesselIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = borderWidth_ / 2;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, borderRadius_, borderRadius_);
    painter.fillPath(shape, fillColor_);
    if (borderWidth_ > 0) {
        painter.setPen(QPen(hasFocus() ? QColor(Qt::white) : borderColor_, borderWidth_));
        painter.drawPath(shape);
    }
    // A rounded back arrow, drawn on a 24-unit grid and scaled to the icon size.
    const double scale = iconSize_ / 24.0;
    painter.translate(box.center() - QPointF(12 * scale, 12 * scale));
    painter.scale(scale, scale);
    QPen pen(iconColor_, 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    painter.drawLine(QPointF(19, 12), QPointF(5.5, 12));
    painter.drawPolyline(QPolygonF({QPointF(11.5, 6), QPointF(5.5, 12), QPointF(11.5, 18)}));
}
