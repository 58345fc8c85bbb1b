// Theme roles, the shared controls and the list conveniences.
#include "custom_code/widgets/base64_image.h"
#include "tessel/tessel_icon_button.h"
#include "tessel/tessel_theme.h"
#include "tessel/tessel_widget_util.h"
#include "tessel/tessel_widgets.h"

#include <QBuffer>
#include <QCoroTimer>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(Theme, ColourRolesOfBothSets)
{
    const LightModeTheme light;
    const DarkModeTheme dark;
    EXPECT_EQ(light.primaryText().rgba(), 0xFF14181Bu);
    EXPECT_EQ(dark.primaryText().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.accent4().rgba(), 0xCCFFFFFFu);
    EXPECT_EQ(dark.accent4().rgba(), 0xB2262D34u);
    for (const TesselTheme* theme :
         {static_cast<const TesselTheme*>(&light), static_cast<const TesselTheme*>(&dark)}) {
        EXPECT_EQ(theme->primary().rgba(), 0xFF4B39EFu);
        EXPECT_EQ(theme->error().rgba(), 0xFFFF5963u);
        EXPECT_EQ(theme->info().rgba(), 0xFFFFFFFFu);
    }
    AmbientTheme::instance().setDark(true);
    EXPECT_EQ(TesselTheme::of(nullptr)->alternate().rgba(), 0xFF262D34u);
    AmbientTheme::instance().setDark(false);
    EXPECT_EQ(TesselTheme::of(nullptr)->alternate().rgba(), 0xFFE0E3E7u);
}

TEST(Theme, TextRolesAndOverride)
{
    const LightModeTheme theme;
    const TextStyle body = theme.bodyMedium().override(QStringLiteral("Inter"), Qt::white);
    EXPECT_EQ(body.family, QStringLiteral("Inter"));
    EXPECT_EQ(body.size, 14);
    EXPECT_EQ(body.weight, 400);
    EXPECT_EQ(body.color, QColor(Qt::white));

    TextStyle spaced = theme.displaySmall();
    spaced.letterSpacing = 3;
    spaced.italic = true;
    const TextStyle kept = spaced.override(QStringLiteral("Outfit"), Qt::red);
    EXPECT_EQ(kept.size, 36);
    EXPECT_EQ(kept.weight, 600);
    EXPECT_EQ(kept.letterSpacing, 0); // reset
    EXPECT_TRUE(kept.italic);         // carried over
    const TextStyle sized = theme.labelMedium().override(QStringLiteral("Outfit"), Qt::red, 24, 500);
    EXPECT_EQ(sized.size, 24);
    EXPECT_EQ(sized.weight, 500);
    EXPECT_FALSE(theme.titleSmall().withoutColor().color);
}

TEST(Theme, StoredThemeMode)
{
    struct Case {
        QVariant stored;
        ThemeMode mode;
    };
    TesselTheme::initialize();
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwell"),
                    QStringLiteral("preferences"));
    for (const Case& c :
         {Case{QVariant(), ThemeMode::System}, Case{true, ThemeMode::Dark}, Case{false, ThemeMode::Light}}) {
        if (c.stored.isValid()) {
            store.setValue(TesselTheme::kThemeModeKey, c.stored);
        } else {
            store.remove(TesselTheme::kThemeModeKey);
        }
        store.sync();
        EXPECT_EQ(TesselTheme::themeMode(), c.mode) << c.stored.toString().toStdString();
    }
    store.remove(TesselTheme::kThemeModeKey);
}

TEST(Lists, DivideAndEnumerate)
{
    EXPECT_TRUE(divide<int>({}, 0).isEmpty());
    EXPECT_EQ(divide<int>({1}, 0), QList<int>({1}));
    EXPECT_EQ(divide<int>({1, 2, 3}, 0), QList<int>({1, 0, 2, 0, 3}));
    const auto pairs = enumerate<QString>({QStringLiteral("x"), QStringLiteral("y")});
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[1].first, 1);
    EXPECT_EQ(pairs[1].second, QStringLiteral("y"));
    EXPECT_EQ(text(nullptr), QString());
}

namespace {

TsButtonOptions buttonOptions()
{
    TsButtonOptions options;
    options.textStyle = {QStringLiteral("Inter Tight"), 16, 600, Qt::white};
    options.height = 50;
    options.width = 300;
    options.color = QColor::fromRgba(0xFF4B39EF);
    return options;
}

} // namespace

TEST(TsButton, RunsOneActionAtATime)
{
    int runs = 0;
    bool release = false;
    TsButtonWidget button(
        QStringLiteral("Get It"),
        [&]() -> QCoro::Task<> {
            ++runs;
            while (!release) {
                co_await QCoro::sleepFor(10ms);
            }
        },
        buttonOptions());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_TRUE(button.loading());
    QTest::mouseClick(&button, Qt::LeftButton); // ignored while busy
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space); // so is Space
    release = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.loading(); }, 5000));
    EXPECT_EQ(runs, 1);
    QTest::keyClick(&button, Qt::Key_Space); // Space presses it again once idle
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2 && !button.loading(); }, 5000));
}

TEST(TsButton, AFailingActionEndsTheBusyStateAndPassesTheFailureOn)
{
    TsButtonWidget button(
        QStringLiteral("Get It"),
        []() -> QCoro::Task<> {
            co_await QCoro::sleepFor(1ms);
            throw std::runtime_error("action failed");
        },
        buttonOptions());
    bool failed = false;
    [](TsButtonWidget& b, bool& f) -> QCoro::Task<> {
        try {
            co_await b.press();
        } catch (const std::runtime_error&) {
            f = true;
        }
    }(button, failed);
    EXPECT_TRUE(QTest::qWaitFor([&] { return failed; }, 5000));
    EXPECT_FALSE(button.loading());
}

TEST(TsButton, AButtonClosedDuringItsActionIsLeftAlone)
{
    auto* button = new TsButtonWidget(
        QStringLiteral("Go"), []() -> QCoro::Task<> { co_await QCoro::sleepFor(20ms); }, buttonOptions());
    bool done = false;
    [](TsButtonWidget* b, bool& d) -> QCoro::Task<> {
        QCoro::Task<> pressing = b->press();
        delete b; // the screen goes while the action runs
        co_await std::move(pressing);
        d = true;
    }(button, done);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
}

TEST(TsButton, LabelShrinksStepByStepDownToTwelve)
{
    TsButtonWidget button(
        QStringLiteral("Get It"), []() -> QCoro::Task<> { co_return; }, buttonOptions());
    EXPECT_EQ(button.fittedLabelFont(1000).pixelSize(), 16);
    const int natural =
        QFontMetrics(button.fittedLabelFont(1000)).horizontalAdvance(QStringLiteral("Get It"));
    const QFont smaller = button.fittedLabelFont(natural - 4);
    EXPECT_LT(smaller.pixelSize(), 16);
    EXPECT_GE(smaller.pixelSize(), 12);
    EXPECT_EQ(button.fittedLabelFont(5).pixelSize(), 12); // then the ellipsis takes over
}

TEST(Base64Image, DecodesBothAlphabetsAndRefusesIncompletePadding)
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    if (png.size() % 3 == 0) {
        png.append('\0'); // so that the Base64 text ends in padding
    }
    const QByteArray standard = png.toBase64();
    const QByteArray urlSafe = png.toBase64(QByteArray::Base64UrlEncoding);
    ASSERT_NE(standard, urlSafe) << "the picture should hold characters that differ between alphabets";

    struct Case {
        const char* why;
        QByteArray text;
        bool failed;
        bool picture;
    };
    QByteArray unpadded = standard;
    while (unpadded.endsWith('=')) {
        unpadded.chop(1);
    }
    const Case cases[] = {
        {"standard", standard, false, true},
        {"URL-safe", urlSafe, false, true},
        {"padding missing", unpadded, true, false},
        {"a line break inside", standard.first(8) + "\n" + standard.sliced(8), true, false},
        {"the text null", "null", false, false},
        {"empty", "", false, false},
    };
    for (const Case& c : cases) {
        Base64Image view(100, 50, c.text);
        QTest::qWait(200);
        EXPECT_EQ(view.showsErrorPicture(), c.failed) << c.why;
        EXPECT_EQ(!view.picture().isNull(), c.picture) << c.why;
        EXPECT_EQ(view.size(), QSize(100, 50)) << c.why;
    }
}

TEST(Base64Image, CoversTheBoxAndCutsTheOverflowEqually)
{
    // A wide picture: left third blue, middle red, right third green; a square box shows the middle.
    QImage wide(300, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 100; ++x) {
            wide.setPixel(x, y, qRgb(0, 0, 255));
            wide.setPixel(x + 200, y, qRgb(0, 255, 0));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    wide.save(&buffer, "PNG");
    Base64Image view(100, 100, png.toBase64());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.picture().isNull(); }, 5000));
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(2, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(97, 50)), QColor(Qt::red));
}
