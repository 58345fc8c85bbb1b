#pragma once

#include <QTextEdit>

// Read-only text for long record values: it wraps within its width, at word boundaries where it
// can and anywhere inside a word that does not fit (a URL, a file name), grows to show every line,
// and can be selected with the mouse and copied (Ctrl+C). A record is a secret: its selection goes
// to the primary selection by the clipboard rules of secrets (tessel/secret_clipboard.h), and it
// cannot be dragged out, which would hand it on beyond any rule.
class WrappingText : public QTextEdit {
    Q_OBJECT

  public:
    explicit WrappingText(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);
    // Reached by Tab, its text then selectable by keyboard and a ring drawn around it; by default
    // only a click gives it the focus (for Ctrl+C after a selection) and Tab passes it by.
    void setReachableByTab(bool reachable);
    void setAlignment(Qt::Alignment alignment);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool keyboardFocus_ = false; // focused by Tab: the ring shows
    // The last height asked for: layouts ask again and again for the same width.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};
