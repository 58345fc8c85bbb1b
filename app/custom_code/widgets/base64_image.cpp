#include "custom_code/widgets/base64_image.h"

#include "tessel/busy_indicator.h"
#include "tessel/open_trace.h"

#include "core/base64.h"

#include <QAccessibleWidget>
#include <QCoroFuture>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tarnwell::core;

Q_LOGGING_CATEGORY(lcImage, "tarnwell.image")

namespace {

// Assistive technology sees the picture as a graphic with its accessible name.
class AccessiblePicture : public QAccessibleWidget {
  public:
    explicit AccessiblePicture(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
};

QAccessibleInterface* accessiblePictureFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String(Base64Image::staticMetaObject.className()) && object->isWidgetType()) {
        return new AccessiblePicture(static_cast<QWidget*>(object));
    }
    return nullptr;
}

// The size a picture of `full` pixels takes to cover `box`, keeping its proportions; the full size
// when that is no larger.
QSize coverSize(QSize full, QSize box)
{
    if (!full.isValid() || full.isEmpty() || !box.isValid() || box.isEmpty()) {
        return full;
    }
    const double factor = std::max(double(box.width()) / full.width(), double(box.height()) / full.height());
    if (factor >= 1) {
        return full;
    }
    return QSize(std::min(full.width(), int(std::ceil(full.width() * factor))),
                 std::min(full.height(), int(std::ceil(full.height() * factor))));
}

// The picture the text carries, decoded to cover `box` (the full picture for an empty box), and
// its full size; nothing when the text is not Base64. The reader takes the bytes straight from the text.
std::optional<std::pair<QImage, QSize>> readPicture(const QByteArray& text, QSize box)
{
    const auto alphabet = pictureBase64Alphabet(text);
    if (!alphabet) {
        return std::nullopt;
    }
    Base64Reader bytes(text, *alphabet);
    QImageReader reader(&bytes);
    const QSize full = reader.size();
    if (const QSize wanted = coverSize(full, box); wanted != full) {
        reader.setScaledSize(wanted);
    }
    QImage picture = reader.read();
    return std::pair{std::move(picture), full};
}

void installAccessibleFactoryOnce()
{
    static const bool installed = [] {
        QAccessible::installFactory(accessiblePictureFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

Base64Image::Base64Image(double width, double height, const QByteArray& base64Text, QWidget* parent)
    : Base64Image(width, height, parent)
{
    rebuild(width, height, base64Text);
}

Base64Image::Base64Image(double width, double height, QWidget* parent) : QWidget(parent)
{
    installAccessibleFactoryOnce();
    setFocusPolicy(Qt::StrongFocus);
    // A quiet sign that a picture is on its way: a large one takes a moment to decode.
    decoding_ = new BusyIndicator(this);
    decoding_->setObjectName(QStringLiteral("pictureDecoding"));
    decoding_->setColor(QColor(255, 255, 255, 0x90));
    decoding_->hide();
    setBoxSize(width, height);
}

Base64Image::~Base64Image()
{
    wipePixels(picture_);
    wipePixels(scaled_);
}

std::function<QImage()> Base64Image::fullPictureDecoder() const
{
    if (generation_ == 0) {
        return [] { return QImage(); };
    }
    return [text = base64Text_, owner = textOwner_] {
        Q_UNUSED(owner); // held, not read: it keeps the text alive
        const auto picture = readPicture(text, QSize());
        return picture ? picture->first : QImage();
    };
}

QFuture<QImage> Base64Image::decodeFullPicture() const
{
    if (generation_ == 0) {
        return QtFuture::makeReadyFuture(QImage());
    }
    return QtConcurrent::run(fullPictureDecoder());
}

void wipePixels(QImage& image)
{
    if (!image.isNull() && image.isDetached()) {
        std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
    }
    image = QImage();
}

void wipePixels(QPixmap& pixmap)
{
    if (!pixmap.isNull() && pixmap.isDetached()) {
        pixmap.fill(Qt::black);
    }
    pixmap = QPixmap();
}

QSize Base64Image::boxPixels() const
{
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

std::optional<QByteArray> Base64Image::pictureBytes() const
{
    if (generation_ == 0) {
        return std::nullopt;
    }
    return decodePictureBase64(base64Text_);
}

void Base64Image::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update(); // the ring
}

void Base64Image::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void Base64Image::setBoxSize(double width, double height)
{
    setFixedSize(qRound(width), qRound(height));
    // A box grown past what the picture was decoded to cover: decoded again, for it.
    const QSize pixels = boxPixels();
    if (generation_ != 0 && !failed_ &&
        (pixels.width() > decodedFor_.width() || pixels.height() > decodedFor_.height())) {
        decode(true);
    }
}

void Base64Image::rebuild(double width, double height, const QByteArray& base64Text,
                          std::shared_ptr<const void> textOwner)
{
    setBoxSize(width, height);
    const bool same = base64Text.isSharedWith(base64Text_) || base64Text == base64Text_;
    if (!same || generation_ == 0) {
        base64Text_ = base64Text;
        textOwner_ = std::move(textOwner);
        decode();
    }
}

void Base64Image::decode(bool keepShown)
{
    const int generation = ++generation_;
    if (!keepShown) {
        wipePixels(picture_);
        wipePixels(scaled_);
        decoding_->show();
        update();
    }
    failed_ = false;
    QPointer<Base64Image> self(this);
    // The worker holds its own reference to the text and its owner: the widget may change or go
    // while it runs.
    decodedFor_ = boxPixels();
    traceOpen("picture decode begins");
    auto work = QtConcurrent::run([text = base64Text_, owner = textOwner_, box = decodedFor_] {
        Q_UNUSED(owner); // held, not read: it keeps the text alive
        return readPicture(text, box);
    });
    using Decoded = std::optional<std::pair<QImage, QSize>>;
    [](QPointer<Base64Image> widget, int expected, QFuture<Decoded> future) -> QCoro::Task<> {
        Decoded result = co_await future;
        if (!widget || widget->generation_ != expected) {
            if (result) {
                wipePixels(result->first);
            }
            co_return;
        }
        if (!result) {
            widget->failed_ = true;
            qCWarning(lcImage) << "picture text is not valid Base64";
        } else if (result->first.isNull()) {
            qCWarning(lcImage) << "picture bytes are not a readable picture";
        }
        traceOpen("picture decoded");
        wipePixels(widget->picture_);
        widget->picture_ = result ? std::move(result->first) : QImage();
        widget->fullSize_ = result ? result->second : QSize();
        wipePixels(widget->scaled_);
        widget->decoding_->hide();
        widget->update();
        Q_EMIT widget->pictureDecoded();
    }(self, generation, std::move(work));
}

void Base64Image::resizeEvent(QResizeEvent*)
{
    const int side = 32;
    decoding_->setGeometry((width() - side) / 2, (height() - side) / 2, side, side);
}

void Base64Image::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintContent(painter);
    if (!picture_.isNull()) {
        traceOpen("picture painted");
    }
    if (hasFocus()) {
        // A ring that shows on any picture: the highlight colour inside a white line.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 2));
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.drawRect(QRectF(rect()).adjusted(3.5, 3.5, -3.5, -3.5));
    }
}

void Base64Image::paintContent(QPainter& painter)
{
    if (failed_) {
        // The placeholder for a control that failed to build.
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80, 0x40));
        painter.setPen(QPen(QColor(0xFF, 0x59, 0x63), 2));
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
        painter.drawLine(rect().topLeft(), rect().bottomRight());
        painter.drawLine(rect().topRight(), rect().bottomLeft());
        return;
    }
    if (picture_.isNull()) {
        return;
    }
    const double ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (scaled_.size() != pixels || scaled_.devicePixelRatio() != ratio) {
        // Smooth scaling of a large picture is slow: do it once per box size, not at every paint.
        wipePixels(scaled_);
        scaled_ = QPixmap(pixels);
        scaled_.setDevicePixelRatio(ratio);
        scaled_.fill(Qt::transparent);
        QPainter scaling(&scaled_);
        scaling.setRenderHint(QPainter::SmoothPixmapTransform);
        // Cover: scale to fill the whole box, keep proportions, cut the overflow equally on both sides.
        const QSizeF box = size();
        const double scale = std::max(box.width() / picture_.width(), box.height() / picture_.height());
        const QSizeF shown(box.width() / scale, box.height() / scale);
        const QRectF source(
            QPointF((picture_.width() - shown.width()) / 2, (picture_.height() - shown.height()) / 2), shown);
        scaling.drawImage(QRectF(QPointF(0, 0), box), picture_, source);
    }
    painter.drawPixmap(0, 0, scaled_);
}
