#pragma once

#include "tessel/tessel_theme.h"

#include <QLineEdit>
#include <QWidget>

// A single-line text field with a floating label, a hint shown while it is focused and empty, and
// a rounded outline that takes the focus colour while it has the focus. A click anywhere inside the
// outline focuses the field.
class OutlinedTextField : public QWidget {
    Q_OBJECT

  public:
    struct Look {
        TextStyle textStyle; // typed text and label
        TextStyle hintStyle;
        QColor idleOutline;
        QColor focusOutline;
        double radius = 8;
        double outlineWidth = 2;
    };

    OutlinedTextField(QString label, QString hint, QLineEdit* editor, QWidget* parent = nullptr);

    void setLook(Look look);
    QLineEdit* editor() const { return editor_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool floating() const;

    QString label_, hint_;
    QLineEdit* editor_;
    Look look_;
};
