#include "tessel/rounded_surface.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>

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
