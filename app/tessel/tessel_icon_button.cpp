#include "tessel/tessel_icon_button.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TesselIconButton::TesselIconButton(IconSpec icon, double borderRadius, double buttonSize, QColor fillColor,
                                   QColor borderColor, double borderWidth, bool showLoadingIndicator,
                                   AsyncAction onPressed, QWidget* parent)
    : TsPressButton(std::move(onPressed), parent), borderRadius_(borderRadius), fillColor_(fillColor),
      borderColor_(borderColor), borderWidth_(borderWidth), showLoadingIndicator_(showLoadingIndicator)
{
    setFixedSize(qRound(buttonSize), qRound(buttonSize));
    setIcon(icon);
}

void TesselIconButton::setIcon(IconSpec icon)
{
    effectiveIcon_ = icon.glyph;
    iconSize_ = icon.size;
    iconColor_ = icon.color;
    update();
}

void TesselIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double inset = std::max(borderWidth_, 2.0) / 2; // room for the focus ring
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(box, borderRadius_, borderRadius_);
    painter.fillPath(shape, fillColor_);
    paintHighlight(painter, shape, iconColor_);
    if (hasFocus()) {
        // Keyboard focus: a solid ring in the icon's colour, twice the border's width, and a veil.
        painter.fillPath(shape, QColor(iconColor_.red(), iconColor_.green(), iconColor_.blue(), 0x3D));
        painter.setPen(QPen(iconColor_, 2));
        painter.drawPath(shape);
    } else if (borderWidth_ > 0) {
        painter.setPen(QPen(borderColor_, borderWidth_));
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
