#pragma once

#include "tessel/tessel_widgets.h"

// The glyphs an icon button can show.
enum class IconGlyph { ArrowBackRounded };

struct IconSpec {
    IconGlyph glyph = IconGlyph::ArrowBackRounded;
    double size = 24;
    QColor color = Qt::white;
};

// A square icon button with the same press guard as the text button. Space presses it when it
// has the focus.
class TesselIconButton : public QWidget {
    Q_OBJECT

public:
    TesselIconButton(IconSpec icon, double borderRadius, double buttonSize, QColor fillColor, QColor borderColor,
                     double borderWidth, bool showLoadingIndicator, AsyncAction onPressed, QWidget* parent = nullptr);

    void setIcon(IconSpec icon);
    bool loading() const { return loading_; }
    QCoro::Task<> press();

protected:
    void paintEvent(QPaintEvent*) override;
    bool event(QEvent* event) override;

private:
    IconGlyph effectiveIcon_;
    double iconSize_;
    QColor iconColor_;
    double borderRadius_;
    QColor fillColor_, borderColor_;
    double borderWidth_;
    bool showLoadingIndicator_;
    AsyncAction onPressed_;
    bool loading_ = false;
};
