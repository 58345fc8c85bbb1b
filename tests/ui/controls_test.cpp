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

#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

// Colours are compared as 0xAARRGGBB, alpha included, so a role with the right hue but the wrong
// opacity fails too: accent4 of the light set is white at 0xCC, 204 of 255, which is 80 percent
// opaque.
TEST(Theme, ColourRolesOfBothSets)
{
    const LightModeTheme light;
    const DarkModeTheme dark;
    EXPECT_EQ(light.primaryText().rgba(), 0xFF14181Bu);
    EXPECT_EQ(dark.primaryText().rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(light.accent4().rgba(), 0xCCFFFFFFu);
    EXPECT_EQ(dark.accent4().rgba(), 0xB2262D34u);
    // The casts give both list elements one pointer type, which the range loop needs to deduce its
    // list. The roles checked here must be equal in both sets.
    for (const TesselTheme* theme :
         {static_cast<const TesselTheme*>(&light), static_cast<const TesselTheme*>(&dark)}) {
        EXPECT_EQ(theme->primary().rgba(), 0xFF4B39EFu);
        EXPECT_EQ(theme->error().rgba(), 0xFFFF5963u);
        EXPECT_EQ(theme->info().rgba(), 0xFFFFFFFFu);
    }
    // AmbientTheme is one shared instance and outlives this test. The dark setting is therefore
    // tried first and the test ends on light, which later tests in the same process then find.
    AmbientTheme::instance().setDark(true);
    EXPECT_EQ(TesselTheme::of(nullptr)->alternate().rgba(), 0xFF262D34u);
    AmbientTheme::instance().setDark(false);
    EXPECT_EQ(TesselTheme::of(nullptr)->alternate().rgba(), 0xFFE0E3E7u);
}

TEST(Theme, TextRolesAndOverride)
{
    const LightModeTheme theme;
    // Only family and colour are given, so size 14 and weight 400 must come through from
    // bodyMedium unchanged.
    const TextStyle body = theme.bodyMedium().override(QStringLiteral("Inter"), Qt::white);
    EXPECT_EQ(body.family, QStringLiteral("Inter"));
    EXPECT_EQ(body.size, 14);
    EXPECT_EQ(body.weight, 400);
    EXPECT_EQ(body.color, QColor(Qt::white));

    TextStyle spaced = theme.displaySmall();
    // Both fields are moved away from their defaults first; otherwise a reset and a carried-over
    // value would look the same after the override.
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

// Each case writes the preference through its own QSettings object and then asks the theme for the
// mode, so the test also depends on both using the same storage.
TEST(Theme, StoredThemeMode)
{
    struct Case {
        QVariant stored;
        ThemeMode mode;
    };
    TesselTheme::initialize();
    QSettings store(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tarnwell"),
                    QStringLiteral("preferences"));
    // An invalid QVariant stands for "nothing stored". That case comes first, and its remove()
    // also clears a value left behind by an interrupted run.
    for (const Case& c :
         {Case{QVariant(), ThemeMode::System}, Case{true, ThemeMode::Dark}, Case{false, ThemeMode::Light}}) {
        if (c.stored.isValid()) {
            store.setValue(TesselTheme::kThemeModeKey, c.stored);
        } else {
            store.remove(TesselTheme::kThemeModeKey);
        }
        // Writes the change out at once instead of leaving it for a later turn of the event loop.
        store.sync();
        EXPECT_EQ(TesselTheme::themeMode(), c.mode) << c.stored.toString().toStdString();
    }
    // The last case stored false; left in place, it would hold the light mode for whatever reads
    // this preference next.
    store.remove(TesselTheme::kThemeModeKey);
}

TEST(Lists, DivideAndEnumerate)
{
    // The element type is spelled out because a bare brace list gives the template nothing to
    // deduce from. Separators go only between items, so n items become 2n - 1: one stays one,
    // three become five, and an empty list stays empty.
    EXPECT_TRUE(divide<int>({}, 0).isEmpty());
    EXPECT_EQ(divide<int>({1}, 0), QList<int>({1}));
    EXPECT_EQ(divide<int>({1, 2, 3}, 0), QList<int>({1, 0, 2, 0, 3}));
    const auto pairs = enumerate<QString>({QStringLiteral("x"), QStringLiteral("y")});
    // Stops the test here on a wrong size, since pairs[1] below would otherwise index past the
    // end.
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs[1].first, 1);
    EXPECT_EQ(pairs[1].second, QStringLiteral("y"));
    EXPECT_EQ(text(nullptr), QString());
}

namespace {

// Shared by the button tests. The text size of 16 is the starting point that the label shrinking
// test counts down from.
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
    // The action captures runs and release by reference, so both are declared before the button
    // and outlive it.
    TsButtonWidget button(
        QStringLiteral("Get It"),
        [&]() -> QCoro::Task<> {
            ++runs;
            // The action stays unfinished until the test sets release, and each sleep hands
            // control back to the event loop, so the button can be pressed again meanwhile.
            while (!release) {
                co_await QCoro::sleepFor(10ms);
            }
        },
        buttonOptions());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    // No event loop wait is needed before this check: the press runs the action up to its first
    // suspension within the click itself.
    EXPECT_TRUE(button.loading());
    QTest::mouseClick(&button, Qt::LeftButton); // ignored while busy
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space); // so is Space
    release = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.loading(); }, 5000));
    // Still one run after the wait, so the two presses made while busy were dropped and not queued
    // for later.
    EXPECT_EQ(runs, 1);
    QTest::keyClick(&button, Qt::Key_Space); // Space presses it again once idle
    // release is still true, so the second run skips the sleeping loop and ends straight away.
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
    // The coroutine takes its data as parameters and not as captures: the lambda object dies at
    // the end of this statement, while the coroutine is still suspended. The references stay valid
    // because the test waits below for it to finish.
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
        // The task starts on the call, so the action is already in its 20 ms sleep when the button
        // is deleted on the next line.
        QCoro::Task<> pressing = b->press();
        delete b; // the screen goes while the action runs
        // The task must still complete although its widget is gone; done is set only if this await
        // returns.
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
    // The label's width at the full size of 16. Offering 4 pixels less forces at least one step
    // down, so the result must lie between 12 and 15.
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
    // Base64 pads only when the length is not a multiple of 3: 90 bytes give 120 characters
    // without padding, 91 give 124 ending in two '='. Without padding, the "padding missing" case
    // would equal the standard one. The extra byte follows the end of the PNG data.
    if (png.size() % 3 == 0) {
        png.append('\0'); // so that the Base64 text ends in padding
    }
    const QByteArray standard = png.toBase64();
    const QByteArray urlSafe = png.toBase64(QByteArray::Base64UrlEncoding);
    ASSERT_NE(standard, urlSafe) << "the picture should hold characters that differ between alphabets";

    // failed and picture are separate because blank input leads to neither: no picture, but no
    // error picture either.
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
        // A fixed wait, since the cases that show neither picture nor error offer no condition to
        // wait for.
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
    // Paints columns 0 to 99 blue and 200 to 299 green, leaving 100 to 199 red. Heights match, so
    // the scale is 1 and the surplus 200 columns lose 100 on each side.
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
    // Probing close to both edges catches an uneven cut: a shift of three columns would bring blue
    // to pixel 2 or green to pixel 97.
    EXPECT_EQ(QColor(shown.pixel(2, 50)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(97, 50)), QColor(Qt::red));
}

// A picture is decoded at the size that covers its box, not at its full resolution, again when the
// box grows, and what is painted is what a full decode scaled the same way paints.
TEST(Base64Image, DecodesForItsBoxAndPaintsAsAFullDecodeWould)
{
    // Smooth content (a gradient and a disc): the two ways of scaling differ by little.
    const auto drawn = [](QSize size) {
        QImage image(size, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, size.width(), size.height());
        gradient.setColorAt(0, QColor(20, 40, 200));
        gradient.setColorAt(1, QColor(230, 180, 40));
        painter.fillRect(image.rect(), gradient);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 30, 60));
        painter.drawEllipse(
            QRectF(size.width() * 0.3, size.height() * 0.3, size.width() * 0.4, size.height() * 0.4));
        return image;
    };
    // The larger ratio fills both sides of the box: 1600x1200 in 640x720 gives max(0.4, 0.6) =
    // 0.6. The smaller one would leave part of the box bare.
    const auto cover = [](QSize picture, QSize box) {
        return std::max(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    };
    struct Case {
        const char* format;
        QSize picture, box;
    };
    const Case cases[] = {
        {"JPEG", {2600, 2600}, {640, 720}},
        {"JPEG", {1600, 1200}, {200, 100}},
        {"PNG", {1600, 1200}, {640, 720}},
        {"PNG", {300, 200}, {640, 720}}, // smaller than its box: decoded whole
        {"JPEG", {300, 200}, {120, 90}},
    };
    for (const Case& c : cases) {
        const std::string why = std::string(c.format) + " " + std::to_string(c.picture.width()) + "x" +
                                std::to_string(c.picture.height()) + " in " + std::to_string(c.box.width()) +
                                "x" + std::to_string(c.box.height());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        drawn(c.picture).save(&buffer, c.format, 95);
        Base64Image view(c.box.width(), c.box.height(), bytes.toBase64());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view.picture().isNull(); }, 10'000)) << why;
        const double factor = cover(c.picture, c.box);
        const QSize decoded = view.picture().size();
        // A reduced picture must still cover the box, yet be no wider than needed apart from
        // rounding: at factor 0.6 a width of 1600 may become at most 961.
        if (factor < 1) {
            EXPECT_LE(decoded.width(), int(std::ceil(c.picture.width() * factor)) + 1) << why;
            EXPECT_GE(decoded.width(), c.box.width()) << why;
            EXPECT_GE(decoded.height(), c.box.height()) << why;
        } else {
            EXPECT_EQ(decoded, c.picture) << why;
        }
        EXPECT_EQ(view.decodeFullPicture().result().size(), c.picture) << why;

        // The full decode, scaled to cover the box and cut equally on both sides.
        const QImage full = QImage::fromData(bytes);
        QImage expected(c.box, QImage::Format_RGB32);
        {
            QPainter painter(&expected);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            const double scale = cover(full.size(), c.box);
            // The box measured in source pixels: 640x720 at 0.6 is about 1066.7x1200, so 266.7
            // columns are cut on each side.
            const QSizeF shown(c.box.width() / scale, c.box.height() / scale);
            painter.drawImage(
                QRectF(QPointF(0, 0), QSizeF(c.box)), full,
                QRectF(QPointF((full.width() - shown.width()) / 2, (full.height() - shown.height()) / 2),
                       shown));
        }
        const QImage painted = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(painted.size(), c.box) << why;
        double difference = 0;
        for (int y = 0; y < c.box.height(); ++y) {
            for (int x = 0; x < c.box.width(); ++x) {
                const QRgb a = painted.pixel(x, y), b = expected.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
            }
        }
        // The sum is averaged over three channels and all pixels. For a 640x720 box that is
        // 1,382,400 values, which may differ by fewer than 3 levels of 255 on average.
        EXPECT_LT(difference / (3.0 * c.box.width() * c.box.height()), 3.0)
            << why << ": mean difference per channel";

        // Below one half, doubling the box keeps the factor under 1, so the source still has
        // pixels enough. The first decode is narrower than the doubled box, so only a new decode
        // can end the wait.
        if (factor < 0.5) { // a box grown past the decoded size: decoded again, larger
            view.setBoxSize(c.box.width() * 2, c.box.height() * 2);
            EXPECT_TRUE(QTest::qWaitFor([&] { return view.picture().width() >= c.box.width() * 2; }, 10'000))
                << why;
        }
    }
}
