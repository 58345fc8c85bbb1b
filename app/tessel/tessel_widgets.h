#pragma once

#include "tessel/busy_indicator.h"
#include "tessel/press_button.h"
#include "tessel/tessel_theme.h"

#include <QMargins>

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
