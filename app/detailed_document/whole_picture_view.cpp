#include "detailed_document/whole_picture_view.h"

#include "custom_code/widgets/base64_image.h"
#include "tessel/tessel_icon_button.h"
#include "tessel/tessel_theme.h"
#include "tessel/tessel_widget_util.h"

#include <QAccessibleWidget>
#include <QCoroFuture>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QShortcut>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kZoomStep = 1.25;
constexpr double kMostScreenPixelsPerPicturePixel = 16;

long zoomPercent(double zoom)
{
    return std::lround(zoom * 100);
}

// To assistive technology the view is a slider whose value is the zoom in percent: a screen
// reader speaks a slider's new value as it changes (Qt's bridge sends no text with a changed
// description, which a screen reader cannot speak).
class AccessibleWholePicture : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit AccessibleWholePicture(WholePictureView* view) : QAccessibleWidget(view, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ValueInterface ? static_cast<QAccessibleValueInterface*>(this)
                                                   : QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override
    {
        return QVariant::fromValue(double(zoomPercent(static_cast<WholePictureView*>(widget())->zoom())));
    }
    void setCurrentValue(const QVariant&) override {} // zoomed with the view's keys
    QVariant minimumValue() const override { return 0.0; }
    QVariant maximumValue() const override { return kMostScreenPixelsPerPicturePixel * 100; }
    QVariant minimumStepSize() const override { return 1.0; }
};

QAccessibleInterface* wholePictureFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<WholePictureView*>(object);
    return view != nullptr ? new AccessibleWholePicture(view) : nullptr;
}

} // namespace

WholePictureView::WholePictureView(const QImage& shown, QSize fullSize,
                                   std::function<QFuture<QImage>()> decodeFull, QColor background,
                                   QWidget* parent)
    : QWidget(parent), picture_(shown), fullSize_(fullSize.isValid() ? fullSize : shown.size()),
      decodeFull_(std::move(decodeFull)), background_(background)
{
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(wholePictureFactory);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    setObjectName(QStringLiteral("wholePicture"));
    setAccessibleName(QStringLiteral("Whole picture"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    back_ = new TesselIconButton(
        {IconGlyph::ArrowBackRounded, 24, Qt::white}, 20, 40, QColor(0, 0, 0, 0x80),
        QColor(255, 255, 255, 90), 1, false,
        [this]() -> QCoro::Task<> {
            Q_EMIT closed();
            co_return;
        },
        this);
    back_->setObjectName(QStringLiteral("wholePictureBack"));
    back_->setAccessibleName(QStringLiteral("Back to the document"));
    zoomLabel_ = new QLabel(this);
    zoomLabel_->setObjectName(QStringLiteral("zoomLevel"));
    zoomLabel_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 160);"
                                             " border-radius: 6px; padding: 4px 10px; }"));
    zoomLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // One of the program's own fonts: a label left to the system's default draws in a serif face on
    // Windows.
    applyTextStyle(zoomLabel_, TextStyle{QStringLiteral("Inter"), 14, 500, QColor(Qt::white)});
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        new QShortcut(
            keys, this, this, [this] { Q_EMIT closed(); }, Qt::WindowShortcut); // also with no focus
    }
    centre_ = QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0);
    zoomChanged();
}

WholePictureView::~WholePictureView()
{
    wipePixels(picture_);
    wipePixels(scaled_);
}

QPointF WholePictureView::pictureCentreOnScreen() const
{
    const QPointF middle(width() / 2.0, height() / 2.0);
    return middle + (QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0) - centre_) * scale_;
}

double WholePictureView::fitScale() const
{
    if (fullSize_.isEmpty() || width() <= 0 || height() <= 0) {
        return 1;
    }
    // Fitted, but never enlarged past one picture pixel per screen pixel.
    return std::min({double(width()) / fullSize_.width(), double(height()) / fullSize_.height(),
                     1 / devicePixelRatioF()});
}

bool WholePictureView::largerThanWindow() const
{
    return fullSize_.width() * scale_ > width() + 0.5 || fullSize_.height() * scale_ > height() + 0.5;
}

void WholePictureView::fit()
{
    fitted_ = true;
    scale_ = fitScale();
    centre_ = QPointF(fullSize_.width() / 2.0, fullSize_.height() / 2.0);
    zoomChanged();
}

void WholePictureView::zoomTo(double scale, QPointF anchor)
{
    const double least = std::min(fitScale(), 1 / devicePixelRatioF());
    const double most = kMostScreenPixelsPerPicturePixel / devicePixelRatioF();
    scale = std::clamp(scale, least, most);
    // The picture point under the anchor stays under it.
    const QPointF middle(width() / 2.0, height() / 2.0);
    const QPointF underAnchor = centre_ + (anchor - middle) / scale_;
    scale_ = scale;
    centre_ = underAnchor - (anchor - middle) / scale_;
    fitted_ = std::abs(scale_ - fitScale()) < 1e-9;
    zoomChanged();
}

void WholePictureView::zoomBy(double factor)
{
    zoomTo(scale_ * factor, QPointF(width() / 2.0, height() / 2.0));
}

void WholePictureView::panBy(QPointF delta)
{
    centre_ -= delta / scale_;
    clampCentre();
    update();
}

void WholePictureView::clampCentre()
{
    // Along a side larger than the window, no gap opens at its edges; along one that fits, centred.
    const auto clampAxis = [](double centre, double picture, double window) {
        if (picture <= window) {
            return picture / 2;
        }
        const double half = window / 2;
        return std::clamp(centre, half, picture - half);
    };
    centre_.setX(clampAxis(centre_.x() * scale_, fullSize_.width() * scale_, width()) / scale_);
    centre_.setY(clampAxis(centre_.y() * scale_, fullSize_.height() * scale_, height()) / scale_);
}

QString WholePictureView::zoomText() const
{
    const QString percent = QStringLiteral("%1%").arg(zoomPercent(zoom()));
    return fitted_ ? QStringLiteral("Fitted to the window, %1").arg(percent) : percent;
}

void WholePictureView::zoomChanged()
{
    clampCentre();
    wipePixels(scaled_);
    setCursor(largerThanWindow() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    zoomLabel_->setText(zoomText());
    zoomLabel_->adjustSize();
    zoomLabel_->move((width() - zoomLabel_->width()) / 2, height() - zoomLabel_->height() - 16);
    setAccessibleDescription(QStringLiteral("Zoom: ") + zoomText()); // read with the focus
    if (const double percent = zoomPercent(zoom()); percent != spokenPercent_) {
        spokenPercent_ = percent;
        QAccessibleValueChangeEvent changed(this, percent); // read out as it changes
        QAccessible::updateAccessibility(&changed);
    }
    needFullResolution();
    update();
}

void WholePictureView::needFullResolution()
{
    const bool moreThanHeld = fullSize_.width() * zoom() > picture_.width() + 0.5;
    if (!moreThanHeld || picture_.size() == fullSize_ || decodingFull_ || !decodeFull_) {
        return;
    }
    decodingFull_ = true;
    [](QPointer<WholePictureView> view, QFuture<QImage> future) -> QCoro::Task<> {
        QImage full = co_await future;
        if (!view || full.isNull()) {
            wipePixels(full);
            co_return;
        }
        wipePixels(view->picture_);
        view->picture_ = std::move(full);
        wipePixels(view->scaled_);
        view->update();
    }(this, decodeFull_());
}

void WholePictureView::resizeEvent(QResizeEvent*)
{
    back_->move(16, 16);
    if (fitted_) {
        fit();
    } else {
        zoomChanged();
    }
}

void WholePictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (!picture_.isNull() && !fullSize_.isEmpty()) {
        const QPointF middle(width() / 2.0, height() / 2.0);
        const QRectF target(middle - centre_ * scale_, QSizeF(fullSize_) * scale_);
        const double ratio = devicePixelRatioF();
        if (zoom() < 1) {
            // A reduction: smoothly scaled once per zoom level, not at every paint.
            const QSize pixels = (target.size() * ratio).toSize();
            if (scaled_.isNull() || scaled_.size() != pixels) {
                wipePixels(scaled_);
                scaled_ = QPixmap::fromImage(
                    picture_.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
                scaled_.setDevicePixelRatio(ratio);
            }
            painter.drawPixmap(target.topLeft(), scaled_);
        } else {
            // Enlarged: each picture pixel a crisp square; only what shows is drawn.
            const QRectF visible = target.intersected(QRectF(rect()));
            const double perHeld = double(picture_.width()) / fullSize_.width();
            const QRectF source((visible.topLeft() - target.topLeft()) / scale_ * perHeld,
                                visible.size() / scale_ * perHeld);
            painter.drawImage(visible, picture_, source);
        }
    }
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.drawRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void WholePictureView::keyPressEvent(QKeyEvent* event)
{
    const double step = 48;
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        zoomBy(kZoomStep);
        break;
    case Qt::Key_Minus:
        zoomBy(1 / kZoomStep);
        break;
    case Qt::Key_0:
        fit();
        break;
    case Qt::Key_1:
        zoomTo(1 / devicePixelRatioF(), QPointF(width() / 2.0, height() / 2.0));
        break;
    case Qt::Key_Left:
        panBy({step, 0});
        break;
    case Qt::Key_Right:
        panBy({-step, 0});
        break;
    case Qt::Key_Up:
        panBy({0, step});
        break;
    case Qt::Key_Down:
        panBy({0, -step});
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void WholePictureView::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    if (event->modifiers() & Qt::ControlModifier) {
        zoomTo(scale_ * std::pow(kZoomStep, angle.y() / 120.0), event->position());
    } else {
        const QPoint pixels = event->pixelDelta();
        panBy(pixels.isNull() ? QPointF(angle) * 0.5 : QPointF(pixels));
    }
    event->accept();
}

void WholePictureView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && largerThanWindow()) {
        dragging_ = true;
        dragFrom_ = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void WholePictureView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_) {
        panBy(event->position() - dragFrom_);
        dragFrom_ = event->position();
    }
}

void WholePictureView::mouseReleaseEvent(QMouseEvent*)
{
    if (dragging_) {
        dragging_ = false;
        setCursor(largerThanWindow() ? Qt::OpenHandCursor : Qt::ArrowCursor);
    }
}

void WholePictureView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update(); // the ring
}

void WholePictureView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}
