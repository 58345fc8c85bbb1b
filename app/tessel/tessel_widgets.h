#pragma once

#include "tessel/tessel_theme.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QMargins>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <limits>

// The look of a text button.
struct TsButtonOptions {
    TextStyle textStyle;
    double elevation = 0;
    double height = 40;
    double width = std::numeric_limits<double>::infinity(); // infinite fills the available width
    QMargins insets;
    QColor color;
    double borderRadius = 0;
    QColor borderColor = Qt::transparent;
    double borderWidth = 0;
};

using AsyncAction = std::function<QCoro::Task<>()>;

// A filled, rounded surface with a soft shadow 2 pixels below it: cards and bars.
class RoundedSurface : public QWidget {
  public:
    RoundedSurface(QColor fill, double radius, QColor shadow, double blur, QWidget* parent);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QColor fill_;
    double radius_;
};

// The base of both buttons: a Qt button, so assistive technology sees a push button with a Press
// action, the pointer's hover and press are tracked, and Space as well as Enter press it. It owns
// the press guard: while its asynchronous action runs further presses are ignored. Subclasses only
// paint (and show their busy state in busyChanged). A click leaves the keyboard focus where it was;
// Tab reaches the button.
class TsPressButton : public QAbstractButton {
    Q_OBJECT

  public:
    explicit TsPressButton(AsyncAction onPressed, QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    // Runs the action unless it is already running. The busy state ends when the action does,
    // if the button still exists; a failure is passed on to the awaiting caller.
    QCoro::Task<> press();

  protected:
    virtual void busyChanged(bool /*busy*/) {}
    void keyPressEvent(QKeyEvent* event) override;
    // The toolkit's default highlight over `shape`: a veil of `foreground` while hovered or pressed.
    void paintHighlight(QPainter& painter, const QPainterPath& shape, QColor foreground) const;

  private:
    AsyncAction onPressed_;
    bool loading_ = false;
};

// Spins while an action runs.
class BusyIndicator : public QWidget {
  public:
    explicit BusyIndicator(QWidget* parent = nullptr);
    void setColor(QColor color) { color_ = color; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void timerEvent(QTimerEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

  private:
    QColor color_ = Qt::white;
    int angle_ = 0;
    int timer_ = 0; // runs only while shown
};

// A text button whose action runs asynchronously: while it runs, a busy indicator replaces the
// label and further presses are ignored.
class TsButtonWidget : public TsPressButton {
    Q_OBJECT

  public:
    TsButtonWidget(QString text, AsyncAction onPressed, TsButtonOptions options,
                   bool showLoadingIndicator = true, QWidget* parent = nullptr);

    void setOptions(TsButtonOptions options);
    BusyIndicator* busyIndicator() const { return indicator_; }

    QSize sizeHint() const override;

    // The label's font after shrinking to fit `width` (steps of 1 down to 12); for the tests.
    QFont fittedLabelFont(int width) const;

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void busyChanged(bool busy) override;

  private:
    void centreIndicator();

    TsButtonOptions options_;
    bool showLoadingIndicator_;
    BusyIndicator* indicator_;
};

// A scroll area without frame or background of its own, for a screen's content that may not fit
// a small window: the content keeps its full height and scrolls (wheel, scroll bar, keyboard).
QScrollArea* transparentScrollArea(QWidget* content, QWidget* parent);

// Read-only text for long record values: it wraps within its width, at word boundaries where it
// can and anywhere inside a word that does not fit (a URL, a file name), grows to show every line,
// and can be selected with the mouse and copied (Ctrl+C).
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

  private:
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool keyboardFocus_ = false; // focused by Tab: the ring shows
    // The last height asked for: layouts ask again and again for the same width.
    mutable int measuredWidth_ = -1;
    mutable int measuredHeight_ = 0;
};
