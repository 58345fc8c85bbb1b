#include "tessel/tessel_theme.h"

#include "core/preferences.h"

#include <QFontDatabase>
#include <QStandardPaths>
#include <QWidget>

#ifdef Q_OS_WIN
namespace {

// Windows' font engine groups a family's Medium and SemiBold faces under their own family names
// ("Outfit SemiBold"), each a lone "Regular" face, and thickens such a face when it is asked for
// at its own weight of 600 or more (a synthetic bold over a true semibold: heavier and wider than on
// Linux). Such a face is asked for by its own name at the normal weight, where the font database
// has it; the face itself brings its weight. Empty for other weights and families.
QString faceFamily(const QString& family, int weight)
{
    const char* face = weight == 500 ? " Medium" : weight == 600 ? " SemiBold" : nullptr;
    if (face == nullptr) {
        return {};
    }
    const QString name = family + QLatin1StringView(face);
    return QFontDatabase::hasFamily(name) ? name : QString();
}

} // namespace
#endif

QFont TextStyle::font() const
{
#ifdef Q_OS_WIN
    // The emoji fallback is the engine's (Segoe UI Emoji first).
    const QString face = faceFamily(family, weight);
    QFont font(face.isEmpty() ? family : face);
    font.setWeight(face.isEmpty() ? static_cast<QFont::Weight>(weight) : QFont::Normal);
#else
    QFont font(family);
    // Characters the family lacks (emoji, symbols) come from the colour emoji font first: the
    // system's own fallback would take DejaVu's black-and-white forms of the symbols it has.
    font.setFamilies({family, QStringLiteral("Noto Color Emoji")});
    font.setWeight(static_cast<QFont::Weight>(weight));
#endif
    font.setPixelSize(qMax(1, qRound(size)));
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
    initialized_ = true;
}

ThemeMode TesselTheme::themeMode()
{
    if (!initialized_) {
        return ThemeMode::System;
    }
    const QVariant stored = readPreference(kThemeModeKey);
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
