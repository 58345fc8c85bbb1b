#include "tessel/busy_indicator.h"

#include <QPainter>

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
