#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

// A text style as the screens ask for it: family, size in logical pixels, weight on the 100-900
// scale, colour (possibly none), letter spacing and slant.
struct TextStyle {
    QString family;
    double size = 14;
    int weight = 400;
    std::optional<QColor> color;
    double letterSpacing = 0;
    bool italic = false;

    QFont font() const;
    // A copy with every attribute except the colour.
    TextStyle withoutColor() const;
    // A new style: `family` and `color`, the given size and weight or else this style's, letter
    // spacing 0 and this style's slant.
    TextStyle override(const QString& family, QColor color, std::optional<double> size = {},
                       std::optional<int> weight = {}) const;
};

enum class ThemeMode { System, Light, Dark };

class ThemeTypography;

// Colours and text styles by role, in a light and a dark set.
class TesselTheme {
  public:
    virtual ~TesselTheme() = default;

    // The set matching the ambient brightness.
    static std::unique_ptr<TesselTheme> of(const QWidget* context);

    // Lets themeMode read the preferences store (once the store is set up at start).
    static void initialize();
    // The stored theme mode: absent or no store gives System, true Dark, false Light.
    static ThemeMode themeMode();
    static inline const QString kThemeModeKey = QStringLiteral("__theme_mode__");

    virtual QColor primary() const = 0;
    virtual QColor alternate() const = 0;
    virtual QColor primaryText() const = 0;
    virtual QColor secondaryText() const = 0;
    virtual QColor accent4() const = 0;
    virtual QColor error() const = 0;
    virtual QColor info() const = 0;

    ThemeTypography typography() const;
    TextStyle displaySmall() const;
    TextStyle headlineMedium() const;
    TextStyle titleSmall() const;
    TextStyle labelLarge() const;
    TextStyle labelMedium() const;
    TextStyle bodyLarge() const;
    TextStyle bodyMedium() const;

  private:
    static inline bool initialized_ = false;
};

class LightModeTheme : public TesselTheme {
  public:
    QColor primary() const override { return QColor::fromRgba(0xFF4B39EF); }
    QColor alternate() const override { return QColor::fromRgba(0xFFE0E3E7); }
    QColor primaryText() const override { return QColor::fromRgba(0xFF14181B); }
    QColor secondaryText() const override { return QColor::fromRgba(0xFF57636C); }
    QColor accent4() const override { return QColor::fromRgba(0xCCFFFFFF); }
    QColor error() const override { return QColor::fromRgba(0xFFFF5963); }
    QColor info() const override { return QColor::fromRgba(0xFFFFFFFF); }
};

class DarkModeTheme : public TesselTheme {
  public:
    QColor primary() const override { return QColor::fromRgba(0xFF4B39EF); }
    QColor alternate() const override { return QColor::fromRgba(0xFF262D34); }
    QColor primaryText() const override { return QColor::fromRgba(0xFFFFFFFF); }
    QColor secondaryText() const override { return QColor::fromRgba(0xFF95A1AC); }
    QColor accent4() const override { return QColor::fromRgba(0xB2262D34); }
    QColor error() const override { return QColor::fromRgba(0xFFFF5963); }
    QColor info() const override { return QColor::fromRgba(0xFFFFFFFF); }
};

// The seven text roles of one set, derived from its colour roles.
class ThemeTypography {
  public:
    explicit ThemeTypography(const TesselTheme& theme) : theme_(theme) {}
    TextStyle displaySmall() const { return {QStringLiteral("Inter Tight"), 36, 600, theme_.primaryText()}; }
    TextStyle headlineMedium() const
    {
        return {QStringLiteral("Inter Tight"), 28, 600, theme_.primaryText()};
    }
    TextStyle titleSmall() const { return {QStringLiteral("Inter Tight"), 16, 600, theme_.primaryText()}; }
    TextStyle labelLarge() const { return {QStringLiteral("Inter"), 16, 400, theme_.secondaryText()}; }
    TextStyle labelMedium() const { return {QStringLiteral("Inter"), 14, 400, theme_.secondaryText()}; }
    TextStyle bodyLarge() const { return {QStringLiteral("Inter"), 16, 400, theme_.primaryText()}; }
    TextStyle bodyMedium() const { return {QStringLiteral("Inter"), 14, 400, theme_.primaryText()}; }

  private:
    const TesselTheme& theme_;
};

// The brightness the screens are built in: chosen by the root object from the theme mode and,
// when following the system, from the desktop's light/dark setting.
class AmbientTheme : public QObject {
    Q_OBJECT
  public:
    static AmbientTheme& instance();
    bool isDark() const { return dark_; }
    void setDark(bool dark);

  Q_SIGNALS:
    void changed();

  private:
    bool dark_ = false;
};
