#pragma once

#include <QColor>
#include <QWidget>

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
