#pragma once

#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QPointF>
#include <QWidget>

#include <functional>

class QLabel;
class TesselIconButton;

// The whole picture, over the document screen: fitted to the window on the screen's dark
// background, where the document screen shows only what covers its half. Zoom with Ctrl+wheel, +
// and -, Ctrl+0 to fit again, 1 for one picture pixel per screen pixel; pan by dragging, with the
// wheel and with the arrow keys once it is larger than the window. Escape, Alt+Left or its back
// button close it (closed()), and the document screen is as it was. It starts from the picture as
// decoded for the document screen and decodes the full resolution only when a zoom shows more
// pixels than that has. The pixels it holds are overwritten when it goes.
class WholePictureView : public QWidget {
    Q_OBJECT

  public:
    // `shown`: the picture decoded at some size; `fullSize`: its size at full resolution;
    // `decodeFull`: decodes it at full resolution, off the UI thread; `background`: the screen's.
    WholePictureView(const QImage& shown, QSize fullSize, std::function<QFuture<QImage>()> decodeFull,
                     QColor background, QWidget* parent);
    ~WholePictureView() override;

    // Screen pixels (device pixels) per picture pixel.
    double zoom() const { return scale_ * devicePixelRatioF(); }
    bool fitted() const { return fitted_; }
    // Where the picture's centre pixel is on the widget; for the tests.
    QPointF pictureCentreOnScreen() const;
    // The picture held: as decoded for the document screen, or at full resolution once a zoom needed it.
    QSize heldPixels() const { return picture_.size(); }

  Q_SIGNALS:
    void closed();

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    double fitScale() const;
    // A new scale (logical pixels per picture pixel), keeping the picture point under `anchor` there.
    void zoomTo(double scale, QPointF anchor);
    void zoomBy(double factor);
    void fit();
    void panBy(QPointF delta); // in logical pixels
    void clampCentre();
    bool largerThanWindow() const;
    void needFullResolution();
    void zoomChanged();
    QString zoomText() const;

    QImage picture_; // the pixels held (maybe fewer than fullSize_)
    QSize fullSize_;
    std::function<QFuture<QImage>()> decodeFull_;
    bool decodingFull_ = false;
    QColor background_;
    QPixmap scaled_;   // picture_ at the current scale, when that is a reduction
    double scale_ = 1; // logical pixels per full-resolution picture pixel
    bool fitted_ = true;
    QPointF centre_; // the picture point (in full-resolution pixels) at the widget's centre
    QPointF dragFrom_;
    bool dragging_ = false;
    TesselIconButton* back_;
    QLabel* zoomLabel_;
    double spokenPercent_ = -1; // the zoom last told to assistive technology
};
