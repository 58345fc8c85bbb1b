#include "tessel/assets.h"

#include "engine.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

// Decoded once per process; the screens use two small pictures.
const QImage& decodedAsset(const QString& assetPath)
{
    static QHash<QString, QImage> decoded;
    auto it = decoded.find(assetPath);
    if (it == decoded.end()) {
        const EngineCore* engine = EngineCore::current();
        it = decoded.insert(assetPath, QImage(engine != nullptr ? engine->assetPath(assetPath) : assetPath));
    }
    return *it;
}

} // namespace

QPixmap coverPixmap(const QString& assetPath, QSizeF size, double radius, double devicePixelRatio,
                    double inset)
{
    const QString key = QStringLiteral("tarnwell-cover:%1:%2x%3:%4:%5:%6")
                            .arg(assetPath)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(devicePixelRatio)
                            .arg(inset);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap)) {
        return pixmap;
    }
    const QSizeF box = size + QSizeF(2 * inset, 2 * inset);
    pixmap = QPixmap((box * devicePixelRatio).toSize());
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    const QImage& image = decodedAsset(assetPath);
    if (!image.isNull()) {
        QPainter painter(&pixmap);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF target(QPointF(inset, inset), size);
        QPainterPath clip;
        clip.addRoundedRect(target, radius, radius);
        painter.setClipPath(clip);
        const double scale = std::max(size.width() / image.width(), size.height() / image.height());
        const QSizeF shown(size.width() / scale, size.height() / scale);
        const QRectF source(
            QPointF((image.width() - shown.width()) / 2, (image.height() - shown.height()) / 2), shown);
        painter.drawImage(target, image, source);
    }
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
