#pragma once

#include "tessel/tessel_theme.h"

#include <QCoroTask>
#include <QMargins>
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

// The press guard of the buttons: runs `action` unless `loading` is set, keeps it set meanwhile,
// and clears it (calling `busyChanged` each time) only while `owner` still exists. A failure of
// the action is passed on to the awaiting caller.
QCoro::Task<> guardedPress(QWidget* owner, bool& loading, AsyncAction action,
                           std::function<void(bool busy)> busyChanged);

// Presses from the pointer (a click inside) and the keyboard (Space), run without waiting.
bool isPressEvent(QWidget* button, QEvent* event);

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
// label and further presses are ignored. Space presses it when it has the focus.
class TsButtonWidget : public QWidget {
    Q_OBJECT

public:
    TsButtonWidget(QString text, AsyncAction onPressed, TsButtonOptions options, bool showLoadingIndicator = true,
                   QWidget* parent = nullptr);

    void setOptions(TsButtonOptions options);
    bool loading() const { return loading_; }
    // Runs the action unless it is already running; a failure is passed on to the awaiting caller.
    QCoro::Task<> press();

    QSize sizeHint() const override;

    // The label's font after shrinking to fit `width` (steps of 1 down to 12); for the tests.
    QFont fittedLabelFont(int width) const;

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    QString text_;
    AsyncAction onPressed_;
    TsButtonOptions options_;
    bool showLoadingIndicator_;
    bool loading_ = false;
    BusyIndicator* indicator_;
};
