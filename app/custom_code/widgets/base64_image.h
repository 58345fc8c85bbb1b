#pragma once

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class BusyIndicator;
class QPainter;

// Shows a picture given as Base64 text (standard or URL-safe alphabet, complete padding) in a box,
// scaled to cover it and centred. Text that is not Base64 shows a placeholder; bytes that are no
// picture leave the box empty. Either failure is logged. The picture is decoded off the UI thread,
// at the size that covers the box (a JPEG decodes at 1/2, 1/4 or 1/8 directly), not at its full
// resolution: when the text changes, and again when the box grows past that size. The picture
// scaled to the box is kept until the box's size changes. Assistive technology sees it as a graphic. It
// takes the keyboard focus (Tab, a click), wearing a ring then, so that its context menu (the
// menu key) is reachable by keyboard.
class Base64Image : public QWidget {
    Q_OBJECT

  public:
    Base64Image(double width, double height, const QByteArray& base64Text, QWidget* parent = nullptr);
    // An empty box, with no text to decode yet.
    Base64Image(double width, double height, QWidget* parent = nullptr);
    ~Base64Image() override; // overwrites the pixels it holds

    // A new box size or text, as a rebuild of the screen gives it. A text that is a view of memory
    // it does not own comes with that memory's owner, which is kept while the text is in use.
    void rebuild(double width, double height, const QByteArray& base64Text,
                 std::shared_ptr<const void> textOwner = {});
    // A new box size only; the text, if any, stays.
    void setBoxSize(double width, double height);

    bool showsErrorPicture() const { return failed_; }
    // The picture as decoded for the box: no larger than it takes to cover it.
    const QImage& picture() const { return picture_; }
    // The picture's size at full resolution; invalid until decoded.
    QSize fullSize() const { return fullSize_; }
    // Decodes the picture at its full resolution on the thread that calls it (it holds the text, not
    // this widget); a null image when there is none.
    std::function<QImage()> fullPictureDecoder() const;
    // The same, decoded off the UI thread.
    QFuture<QImage> decodeFullPicture() const;
    // The picture file's bytes exactly as the text carries them; nothing when there is no text yet
    // or it is not valid Base64. Decoded anew at each call: the text may be tens of megabytes.
    std::optional<QByteArray> pictureBytes() const;

  Q_SIGNALS:
    // A decoding has ended: picture() is the picture, or null when the bytes are none.
    void pictureDecoded();

  protected:
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent*) override;
    void focusOutEvent(QFocusEvent*) override;
    void resizeEvent(QResizeEvent*) override;

  private:
    // Decodes the text for the box; with `keepShown`, what shows stays until the new one is there.
    void decode(bool keepShown = false);
    QSize boxPixels() const;
    void paintContent(QPainter& painter);

    QByteArray base64Text_; // shared with the caller, never copied
    std::shared_ptr<const void> textOwner_;
    bool failed_ = false;
    QImage picture_;
    QSize fullSize_;
    QPixmap scaled_;          // the picture as last painted: covering the box at the screen's pixel ratio
    QSize decodedFor_;        // the box, in device pixels, the picture was decoded to cover
    int generation_ = 0;      // tells a stale decoding result from the current one
    BusyIndicator* decoding_; // shown while a decoding runs
};

// Overwrite an image's or a pixmap's pixels when it is their only holder, then let them go: pixels
// of a record's picture are a secret too.
void wipePixels(QImage& image);
void wipePixels(QPixmap& pixmap);
