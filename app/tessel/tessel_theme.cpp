#include "tessel/tessel_theme.h"

#include <QStandardPaths>
#include <QWidget>

QFont TextStyle::font() const
{
    QFont font(family);
#ifndef Q_OS_WIN
    // Characters the family lacks (emoji, symbols) come from the colour emoji font first: the
    // system's own fallback would take DejaVu's black-and-white forms of the symbols it has.
    // Windows keeps its own fallback.
    font.setFamilies({family, QStringLiteral("Noto Color Emoji")});
#endif
    font.setPixelSize(qMax(1, qRound(size)));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

TextStyle TextStyle::withoutColor() const
{
    TextStyle copy = *this;
    copy.color.reset();
    return copy;
}

TextStyle TextStyle::override(const QString& newFamily, QColor newColor, std::optional<double> newSize,
                              std::optional<int> newWeight) const
{
    return {newFamily, newSize.value_or(size), newWeight.value_or(weight), newColor, 0, italic};
}

std::unique_ptr<TesselTheme> TesselTheme::of(const QWidget*)
{
    if (AmbientTheme::instance().isDark()) {
        return std::make_unique<DarkModeTheme>();
    }
    return std::make_unique<LightModeTheme>();
}

void TesselTheme::initialize()
{
    if (!preferences_) {
#ifdef Q_OS_WIN
        constexpr QSettings::Format format = QSettings::NativeFormat; // the user's registry
#else
        constexpr QSettings::Format format = QSettings::IniFormat;
#endif
        preferences_ = std::make_unique<QSettings>(format, QSettings::UserScope, QStringLiteral("tarnwell"),
                                                   QStringLiteral("preferences"));
    }
}

ThemeMode TesselTheme::themeMode()
{
    if (!preferences_) {
        return ThemeMode::System;
    }
    const QVariant stored = preferences_->value(kThemeModeKey);
    if (!stored.isValid() || stored.typeId() == QMetaType::UnknownType) {
        return ThemeMode::System;
    }
    // INI files keep booleans as text.
    const QString text = stored.toString().toLower();
    if (text == u"true") {
        return ThemeMode::Dark;
    }
    if (text == u"false") {
        return ThemeMode::Light;
    }
    return ThemeMode::System;
}

ThemeTypography TesselTheme::typography() const
{
    return ThemeTypography(*this);
}

TextStyle TesselTheme::displaySmall() const
{
    return typography().displaySmall();
}
TextStyle TesselTheme::headlineMedium() const
{
    return typography().headlineMedium();
}
TextStyle TesselTheme::titleSmall() const
{
    return typography().titleSmall();
}
TextStyle TesselTheme::labelLarge() const
{
    return typography().labelLarge();
}
TextStyle TesselTheme::labelMedium() const
{
    return typography().labelMedium();
}
TextStyle TesselTheme::bodyLarge() const
{
    return typography().bodyLarge();
}
TextStyle TesselTheme::bodyMedium() const
{
    return typography().bodyMedium();
}

AmbientTheme& AmbientTheme::instance()
{
    static AmbientTheme* theme = new AmbientTheme; // lives until the process ends
    return *theme;
}

void AmbientTheme::setDark(bool dark)
{
    if (dark_ != dark) {
        dark_ = dark;
        Q_EMIT changed();
    }
}
