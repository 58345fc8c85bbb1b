#pragma once

#include "tessel/press_button.h"

// The glyphs an icon button can show.
enum class IconGlyph { ArrowBackRounded };

struct IconSpec {
    IconGlyph glyph = IconGlyph::ArrowBackRounded;
    double size = 24;
    QColor color = Qt::white;
};

// A square icon button with the text button's press guard (without a busy indicator the icon stays
// as it is while the action runs).
class TesselIconButton : public TsPressButton {
    Q_OBJECT

  public:
    TesselIconButton(IconSpec icon, double borderRadius, double buttonSize, QColor fillColor,
                     QColor borderColor, double borderWidth, bool showLoadingIndicator, AsyncAction onPressed,
                     QWidget* parent = nullptr);

    void setIcon(IconSpec icon);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    IconGlyph effectiveIcon_;
    double iconSize_;
    QColor iconColor_;
    double borderRadius_;
    QColor fillColor_, borderColor_;
    double borderWidth_;
    bool showLoadingIndicator_;
};
