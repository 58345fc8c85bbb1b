#pragma once

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <memory>

// Shows a picture given as Base64 text (standard or URL-safe alphabet, complete padding) in a box,
// scaled to cover it and centred. Text that is not Base64 shows a placeholder; bytes that are no
// picture leave the box empty. Either failure is logged. The picture is decoded off the UI thread,
// and only when the text changes: resizing the box never decodes it again, and the picture scaled
// to the box is kept until the box's size changes. Assistive technology sees it as a graphic.
class Base64Image : public QWidget {
    Q_OBJECT

  public:
    Base64Image(double width, double height, const QByteArray& base64Text, QWidget* parent = nullptr);
    // An empty box, with no text to decode yet.
    Base64Image(double width, double height, QWidget* parent = nullptr);

    // A new box size or text, as a rebuild of the screen gives it. A text that is a view of memory
    // it does not own comes with that memory's owner, which is kept while the text is in use.
    void rebuild(double width, double height, const QByteArray& base64Text,
                 std::shared_ptr<const void> textOwner = {});
    // A new box size only; the text, if any, stays.
    void setBoxSize(double width, double height);

    bool showsErrorPicture() const { return failed_; }
    const QImage& picture() const { return picture_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void decode();

    QByteArray base64Text_; // shared with the caller, never copied
    std::shared_ptr<const void> textOwner_;
    bool failed_ = false;
    QImage picture_;
    QPixmap scaled_;     // the picture as last painted: covering the box at the screen's pixel ratio
    int generation_ = 0; // tells a stale decoding result from the current one
};
