#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QCoroTask>
#include <QPainterPath>

#include <functional>

using AsyncAction = std::function<QCoro::Task<>()>;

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
