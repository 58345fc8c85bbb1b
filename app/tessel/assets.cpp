#include "tessel/assets.h"

#include "engine.h"

#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

QPixmap coverPixmap(const QString& assetPath, QSizeF size, double radius, double devicePixelRatio)
{
    const Engine* engine = Engine::current();
    const QImage image(engine != nullptr ? engine->assetPath(assetPath) : assetPath);
    QPixmap pixmap((size * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    if (image.isNull()) {
        return pixmap;
    }
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
    painter.setClipPath(clip);
    const double scale = std::max(size.width() / image.width(), size.height() / image.height());
    const QSizeF shown(size.width() / scale, size.height() / scale);
    const QRectF source(QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
    painter.drawImage(QRectF(QPointF(0, 0), size), image, source);
    return pixmap;
}
