#pragma once

#include <QColor>
#include <QWidget>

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
