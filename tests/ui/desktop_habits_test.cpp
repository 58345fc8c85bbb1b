// What a desktop user expects beyond the screens' content: real buttons for assistive technology
// and the keyboard, focus that stays where it was put, long texts that wrap and scroll, and a
// window that fits the screen and may be small.
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "host_window.h"
#include "main.h"
#include "tessel/masked_text_events.h"
#include "tessel/screen_reader_events.h"
#include "tessel/tessel_icon_button.h"
#include "tessel/tessel_widgets.h"
#include "tessel/wrapping_text.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QCoroTimer>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A record as long as a careless author makes it: a 300-character title holding one long token,
// a 3,000-character description, and emoji.
QString longRecord()
{
    // The token comes to 122 characters with no space in it, far wider than the panel at the sizes
    // used below, so it has to be broken inside the word.
    const QString token =
        QStringLiteral("https://example.org/archive/") + QString(90, u'x') + QStringLiteral(".png");
    QString title = QStringLiteral("Survey of the northern quay 🌊 ") + token + QStringLiteral(" ");
    // The start of the title is 154 UTF-16 units, the wave emoji counting as two. Nineteen rounds
    // of eight bring it to 306, and left(300) below trims the surplus, so the length is exact
    // whatever the filler.
    while (title.size() < 300) {
        title += QStringLiteral("harbour ");
    }
    QString description;
    // A sentence has 61 characters, so fifty rounds give 3,050, cut to 3,000 below.
    while (description.size() < 3000) {
        description += QStringLiteral("The wall was rebuilt in stone after the storm of the winter. ");
    }
    // The two-argument arg() fills both places in one pass, so a percent sign in the title could
    // not be taken for a place marker. The texts go into the JSON unescaped, so they must hold no
    // quote, backslash or line break.
    return QStringLiteral(
               R"({"uid":"u","title":"%1","createdTime":"2026-01-02T10:20:30.000Z","description":"%2",)"
               R"("location":"Quay 4, North Harbour 🏝️","imageBase64Stringed":"bnVsbA=="})")
        .arg(title.left(300), description.left(3000));
}

// Lets the layouts settle: a text that wraps anew asks its layout for another round.
void settle()
{
    // The number of rounds is fixed, so a layout that keeps asking for another one cannot hang the
    // test.
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

QPoint centreIn(const QWidget* child, const QWidget* screen)
{
    // mapTo needs the child to be a descendant of the screen, and the result is right only once
    // the layout has placed the child.
    return child->mapTo(screen, child->rect().center());
}

// What assistive technology is told about each line edit: the texts its events carry, and what its
// accessible text reads as each event arrives (a screen reader asks for it when the caret moves).
struct Heard {
    // Appended in order of arrival over several events, so typing "zq7" reads "zq7" here however
    // many events brought it.
    QString carried;
    QStringList read;
};
// Points at the running test's own map. While it is null, listen ignores events, which matters
// because the handler outlives the test that installed it.
std::map<const QObject*, Heard>* heard = nullptr;

void listen(QAccessibleEvent* event)
{
    if (heard == nullptr || qobject_cast<QLineEdit*>(event->object()) == nullptr) {
        return;
    }
    // The first event of a field creates its entry. Entries are kept apart by object, so the two
    // fields' events never mix.
    Heard& field = (*heard)[event->object()];
    switch (event->type()) {
    case QAccessible::TextInserted:
        field.carried += static_cast<QAccessibleTextInsertEvent*>(event)->textInserted();
        break;
    case QAccessible::TextRemoved:
        field.carried += static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved();
        break;
    case QAccessible::TextUpdated:
        // Removed text comes before inserted text, the same order as a removal followed by an
        // insertion. Replacing "qw9" by "j" therefore adds "qw9j" whether it arrives as one event
        // or two.
        field.carried += static_cast<QAccessibleTextUpdateEvent*>(event)->textRemoved() +
                         static_cast<QAccessibleTextUpdateEvent*>(event)->textInserted();
        break;
    case QAccessible::ValueChanged:
        field.carried += static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
        break;
    // Caret moves, selections and the like carry no text, but the field is still read below, as a
    // screen reader would do on hearing them.
    default:
        break;
    }
    QAccessibleInterface* accessible = event->accessibleInterface();
    if (accessible == nullptr) {
        return;
    }
    field.read << accessible->text(QAccessible::Value);
    if (QAccessibleTextInterface* text = accessible->textInterface()) {
        int start = 0;
        int end = 0;
        // Reads the whole text, then the single character left of the caret, the one just typed.
        // With the caret at 0 the offset is held at 0 instead of going to -1.
        field.read << text->text(0, text->characterCount())
                   << text->textAtOffset(qMax(0, text->cursorPosition() - 1), QAccessible::CharBoundary,
                                         &start, &end);
    }
}

} // namespace

// Both fields get the same edits. The Document ID is the control: it shows that the events arrive
// and what they carry in plain, so the key field's masked result cannot pass merely because
// nothing was sent.
TEST(SecretKey, AssistiveTechnologyHearsItsChangesMasked)
{
    ExplorerWidget screen;
    screen.show();
    QLineEdit* id = screen.model().documentIdController;
    QLineEdit* key = screen.model().secretKeyController;
    key->setText(QStringLiteral("m"));
    // The mask character depends on the style, so it is read from the field itself instead of
    // being assumed. The field is then emptied, so that this letter takes no part in the rows
    // below.
    const QChar mask = key->displayText().at(0);
    key->clear();

    // Offscreen nothing listens: switch accessibility on as a screen reader's arrival does, and
    // listen where the platform's bridge would, behind the program's mask.
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    if (const QAccessible::UpdateHandler earlier = QAccessible::installUpdateHandler(listen)) {
        QAccessible::installUpdateHandler(earlier); // the mask of an earlier run, already chained to us
    }
    // Qt keeps a single update handler, the last one installed, and hands the previous one back.
    // So listen has to be in place before this call, for the mask to find it and pass events on to
    // it.
    maskSecretTextEvents();
    std::map<const QObject*, Heard> events;
    // Set only now, so that nothing sent during the set-up is recorded.
    heard = &events;

    struct Case {
        const char* why;
        // A plain function pointer, so the lambdas capture nothing and work only on the field they
        // are given. That lets one row drive both fields alike.
        void (*edit)(QLineEdit*);
        QString plain; // what the Document ID's events carry, in order
    };
    // Each row starts from the text the row before left, so the order matters. The text goes
    // "zq7", "zq", "zqw9", "qw9", "j", "zq7w9j", the same again, then empty.
    const Case cases[] = {
        {"typing", [](QLineEdit* f) { QTest::keyClicks(f, QStringLiteral("zq7")); }, QStringLiteral("zq7")},
        {"backspace", [](QLineEdit* f) { QTest::keyClick(f, Qt::Key_Backspace); }, QStringLiteral("7")},
        {"typing again", [](QLineEdit* f) { QTest::keyClicks(f, QStringLiteral("w9")); },
         QStringLiteral("w9")},
        {"delete at the start",
         [](QLineEdit* f) {
             // Home puts the caret before the first character, so Delete takes the "z" of "zqw9".
             QTest::keyClick(f, Qt::Key_Home);
             QTest::keyClick(f, Qt::Key_Delete);
         },
         QStringLiteral("z")},
        {"select all and type",
         [](QLineEdit* f) {
             QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
             QTest::keyClicks(f, QStringLiteral("j"));
         },
         QStringLiteral("qw9j")},
        {"set by the program", [](QLineEdit* f) { f->setText(QStringLiteral("zq7w9j")); },
         QStringLiteral("jzq7w9j")},
        {"a value change",
         [](QLineEdit* f) {
             // Built by hand with the field's real text, even for the key field, so that the
             // masking of value changes is tested whether or not the line edit sends such events
             // itself.
             QAccessibleValueChangeEvent change(f, f->text());
             QAccessible::updateAccessibility(&change);
         },
         QStringLiteral("zq7w9j")},
        {"cleared by the program", [](QLineEdit* f) { f->clear(); }, QStringLiteral("zq7w9j")},
    };
    // Holds every character that the rows above type or set, so one of them showing up anywhere in
    // the key field's events is counted.
    const QString secret = QStringLiteral("zq7w9j");
    for (const Case& c : cases) {
        // Drops the earlier rows' events, so what is compared belongs to this edit alone.
        events.clear();
        c.edit(id);
        c.edit(key);
        ASSERT_EQ(key->text().size(), id->text().size()) << c.why << ": both fields took the same edit";
        EXPECT_EQ(events[id].carried, c.plain) << c.why << ": the Document ID is heard as typed";
        // Never print what the key field carried: count instead.
        const Heard& masked = events[key];
        const auto leaks = [&](const QString& text) {
            return std::count_if(text.begin(), text.end(), [&](QChar ch) { return secret.contains(ch); });
        };
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure. The
        // length must match as well as the characters: three typed letters are heard as three
        // masks.
        EXPECT_TRUE(masked.carried == QString(c.plain.size(), mask))
            << c.why << ": " << masked.carried.size() << " characters heard, " << leaks(masked.carried)
            << " of them the key's, " << c.plain.size() << " mask characters expected";
        EXPECT_EQ(leaks(masked.read.join(QString())), 0) << c.why << ": the field's accessible text";
        // An empty list would pass the leak check above without proving anything.
        EXPECT_FALSE(masked.read.isEmpty()) << c.why << ": the key field was heard at all";
    }
    // The map is about to go out of scope while the handlers stay installed. With the pointer
    // null, later events from line edits are dropped.
    heard = nullptr;
    platform->setActive(false);
}

// What reaches the platform's bridge, in order.
std::vector<std::pair<QAccessible::Event, const QObject*>>* sent = nullptr;
void record(QAccessibleEvent* event)
{
    if (sent != nullptr) {
        // The object's address serves only for comparison and is never followed.
        sent->emplace_back(event->type(), event->object());
    }
}

// The handler under test is installed over a recorder that stands where the bridge would, so the
// recorded list holds just what was let through, in its final order.
TEST(ScreenReader, HearsTheFocusBeforeTheCaretAndNoDescriptionObject)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit;
    auto* second = new QLineEdit;
    auto* text = new WrappingText;
    for (QWidget* w :
         {static_cast<QWidget*>(first), static_cast<QWidget*>(second), static_cast<QWidget*>(text)}) {
        layout->addWidget(w);
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The focus starts on another field, so that the second one really gains it later and a focus
    // event is sent.
    first->setFocus();
    QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
    ASSERT_NE(platform, nullptr);
    platform->setActive(true);
    const QAccessible::UpdateHandler earlier = QAccessible::installUpdateHandler(record);
    sendCaretEventsAfterFocus();
    std::vector<std::pair<QAccessible::Event, const QObject*>> events;
    sent = &events;
    // Runs on every way out, a failed ASSERT included. The recorder is detached from the local
    // list, and the handler from before the test comes back in place of both installed here.
    const auto restore = qScopeGuard([&] {
        sent = nullptr;
        QAccessible::installUpdateHandler(earlier);
        platform->setActive(false);
    });
    const auto count = [&events](QAccessible::Event type, const QObject* object) {
        return std::count(events.begin(), events.end(), std::pair{type, object});
    };

    // A text given its text while the focus is elsewhere moves no caret a screen reader hears.
    text->setText(QStringLiteral("Lighthouse at Tarn Point"));
    // A scrolling text has two objects that could report its caret, the widget and its viewport,
    // so both are counted.
    EXPECT_EQ(count(QAccessible::TextCaretMoved, text) + count(QAccessible::TextCaretMoved, text->viewport()),
              0);

    // A field taking the focus: its focus event first; its caret moves are heard from then on.
    events.clear();
    // Setting the text moves the caret while the first field still has the focus. If that move
    // were let through, the list would read caret, focus, caret, and the first caret would come
    // before the focus.
    second->setText(QStringLiteral("tw-0001"));
    second->setFocus();
    // setText leaves the caret at the end, after seven characters, so Home is sure to move it.
    QTest::keyClick(second, Qt::Key_Home);
    const auto focus = std::find(events.begin(), events.end(),
                                 std::pair{QAccessible::Focus, static_cast<const QObject*>(second)});
    const auto caret = std::find(events.begin(), events.end(),
                                 std::pair{QAccessible::TextCaretMoved, static_cast<const QObject*>(second)});
    ASSERT_NE(focus, events.end());
    ASSERT_NE(caret, events.end()) << "the caret moved by Home is heard";
    EXPECT_LT(focus, caret);

    // A changed description reaches the bridge as no event (it would send the object, not the text).
    events.clear();
    second->setAccessibleDescription(QStringLiteral("No document with this ID."));
    EXPECT_EQ(count(QAccessible::DescriptionChanged, second), 0);
}

TEST(Buttons, AreButtonsToAssistiveTechnologyAndTheKeyboard)
{
    int presses = 0;
    // Shared by both buttons, and it finishes at once, so a button is soon ready for its next
    // press.
    const AsyncAction count = [&]() -> QCoro::Task<> {
        ++presses;
        co_return;
    };
    TsButtonOptions options;
    options.width = 200;
    options.height = 50;
    QWidget window;
    auto* text = new TsButtonWidget(QStringLiteral("Get It"), count, options, true, &window);
    auto* icon = new TesselIconButton({}, 20, 40, Qt::transparent, Qt::white, 1, false, count, &window);
    // The icon button has no text to be named by, so its name must be given.
    icon->setAccessibleName(QStringLiteral("Back"));
    icon->move(0, 60);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (TsPressButton* button : std::initializer_list<TsPressButton*>{text, icon}) {
        const std::string name = button->accessibleName().isEmpty() ? button->text().toStdString()
                                                                    : button->accessibleName().toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr) << name;
        EXPECT_EQ(accessible->role(), QAccessible::Button) << name;
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name;
        ASSERT_NE(accessible->actionInterface(), nullptr) << name;
        EXPECT_TRUE(
            accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
            << name;

        // The count runs on within a button: one for the Press action, then three keys, which
        // makes four. A key without effect leaves it short, and the wait times out.
        presses = 0;
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 2000)) << name << ": Press action";
        button->setFocus(Qt::TabFocusReason);
        // Return is the main key and Enter the one on the keypad. Qt tells them apart, so both are
        // tried.
        for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(button, key);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 4; }, 2000))
            << name << ": Space, Return and Enter";
        EXPECT_EQ(button->focusPolicy(), Qt::TabFocus)
            << name << ": Tab reaches it, a click leaves the focus";
    }
}

TEST(Buttons, TheBusyIndicatorStaysCentredWhenTheButtonIsResized)
{
    bool release = false;
    TsButtonOptions options;
    options.height = 50;
    TsButtonWidget button(
        QStringLiteral("Get It"),
        [&]() -> QCoro::Task<> {
            // Keeps the action unfinished, and the button busy, until the test sets release.
            // Sleeping in the coroutine leaves the event loop free meanwhile.
            while (!release) {
                co_await QCoro::sleepFor(5ms);
            }
        },
        options);
    button.resize(300, 50);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(button.loading());
    // The first width is the one the button already has, giving the starting case; the others
    // widen and narrow it while it is busy.
    for (const int width : {300, 520, 180}) {
        button.resize(width, 50);
        EXPECT_EQ(button.busyIndicator()->geometry().center(), button.rect().center()) << width;
    }
    // The coroutine reads release by reference, so the test waits for it to end before the local
    // variable goes.
    release = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !button.loading(); }, 2000));
}

TEST(WrappingText, WrapsAnywhereWhenAWordDoesNotFitAndCopies)
{
    struct Case {
        const char* why;
        QString text;
    };
    // The token has 220 characters and no space, the words are forty times "word ", and the emoji
    // are made of several code units each, so a break must not depend on spaces.
    const Case cases[] = {
        {"one long token", QStringLiteral("https://example.org/") + QString(200, u'a')},
        {"words", QString(40, u' ').replace(u' ', QStringLiteral("word "))},
        {"emoji", QString::fromUtf8("🌊🏝️").repeated(10)},
    };
    for (const Case& c : cases) {
        WrappingText text;
        text.setFont(QFont(QStringLiteral("Outfit"), 24));
        text.setText(c.text);
        // The height is asked for at the same width the text is then given; the checks below hold
        // only for that pair.
        text.resize(160, text.heightForWidth(160));
        text.show();
        const int oneLine = QFontMetrics(text.font()).lineSpacing();
        EXPECT_LE(text.document()->idealWidth(), 160) << c.why << ": no line is wider than the text";
        EXPECT_GT(text.heightForWidth(160), 2 * oneLine) << c.why << ": it took several lines";
        // The document's height may be fractional, so it is rounded up before being compared with
        // whole pixels.
        EXPECT_GE(text.height(), qCeil(text.document()->size().height())) << c.why << ": no line is cut";

        text.selectAll();
        text.setFocus();
        QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
        // Line breaks made by wrapping belong to the layout and must not turn up in the copied
        // text.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.text) << c.why;
    }
}

TEST(Focus, SurvivesAClickOnGetItAndInsideAFieldsOutline)
{
    qputenv("TARNWELL_STORAGE_ORIGIN", "http://127.0.0.1:9"); // a press fails at once, harmlessly
    ExplorerWidget screen;
    screen.resize(1280, 720);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    QLineEdit* id = screen.model().documentIdController;
    QLineEdit* key = screen.model().secretKeyController;
    const QWidget* idField = id->parentWidget();
    const QWidget* keyField = key->parentWidget();

    struct Case {
        const char* why;
        QPoint at;
        QLineEdit* focused; // after the click, with the ID field focused before it
    };
    // The points are worked out once, from the places the widgets have now, so the screen must
    // already be shown at its final size.
    const Case cases[] = {
        {"\"Get It\"", centreIn(screen.getItButton(), &screen), id},
        {"the ID field's outline, left of the text",
         idField->mapTo(&screen, QPoint(4, idField->height() / 2)), id},
        {"the key field's outline, its label", keyField->mapTo(&screen, QPoint(20, 6)), key},
        {"the background", QPoint(5, 700), nullptr},
    };
    for (const Case& c : cases) {
        // Every row starts from the ID field, so a focus moved by the row before cannot decide
        // this one.
        id->setFocus();
        ASSERT_TRUE(id->hasFocus());
        // QTest delivers a click to whichever widget it is given, without looking at what lies
        // under the point. So the widget there is found first, and the point is turned into its
        // coordinates.
        QWidget* target = screen.childAt(c.at);
        ASSERT_NE(target, nullptr) << c.why;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&screen, c.at));
        EXPECT_EQ(QApplication::focusWidget(), c.focused) << c.why;
        // Lets a press of "Get It" run its course before the next row; rows that started nothing
        // pass at once.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen.getItButton()->loading(); }, 5000));
    }
}

TEST(DocumentScreen, TheLogoIsCentredInTheRestOfTheRowAfterTheBackButton)
{
    DetailedDocumentWidget screen(QStringLiteral(R"({"uid":1})"));
    for (const QSize size : {QSize(1280, 720), QSize(500, 400)}) {
        screen.resize(size);
        screen.show();
        settle();
        const QWidget* back = screen.findChild<QWidget*>(QStringLiteral("back"));
        const QWidget* logo = screen.findChild<QWidget*>(QStringLiteral("logo"));
        const QWidget* row = back->parentWidget(); // the panel's content, 16 pixels of margin each side
        // right() is the last pixel inside the rectangle, so one more gives the edge. With the
        // button ending at 56 in a row 640 wide, the rest runs from 56 to 624 and its centre is
        // 340.
        const double restLeft = back->geometry().right() + 1;
        const double restRight = row->width() - 16;
        const double logoCentre = logo->geometry().left() + logo->width() / 2.0;
        // Widgets sit on whole pixels while the centre may fall on a half, hence the tolerance of
        // one.
        EXPECT_NEAR(logoCentre, (restLeft + restRight) / 2, 1.0) << size.width();
    }
}

TEST(DocumentScreen, ALongRecordWrapsWithinThePanelAndScrolls)
{
    DetailedDocumentWidget screen(longRecord());
    screen.resize(1280, 720);
    screen.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.loadStepDone(); }, 5000));
    auto* panel = screen.findChild<QScrollArea*>(QStringLiteral("dataPanel"));
    ASSERT_NE(panel, nullptr);
    // A wide, a small and a tall window, visited on one screen, so the texts must wrap anew both
    // when narrowed and when widened.
    for (const QSize size : {QSize(1280, 720), QSize(500, 400), QSize(640, 1400)}) {
        screen.resize(size);
        settle();
        // The panel may take half the window: 640, 250 and 320 pixels for the three sizes.
        const int panelWidth = size.width() / 2;
        for (const WrappingText* text : screen.findChildren<WrappingText*>()) {
            const QRect shown(text->mapTo(&screen, QPoint(0, 0)), text->size());
            EXPECT_LE(shown.right(), panelWidth)
                << size.width() << ": " << text->text().left(20).toStdString();
            // Staying within the panel is not enough: a line could still run past its own widget,
            // or the last ones be cut below it.
            EXPECT_LE(text->document()->idealWidth(), text->width()) << text->text().left(20).toStdString();
            EXPECT_GE(text->height(), text->heightForWidth(text->width()))
                << "cut: " << text->text().left(20).toStdString();
        }
    }
    // Too long for the window: the panel scrolls to its end, by wheel as by keyboard.
    screen.resize(1280, 720);
    settle();
    QScrollBar* bar = panel->verticalScrollBar();
    // Without this the keyboard loop below would not run at all and would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(0);
    // An angle of -120 is one notch of an ordinary wheel, turned down.
    QWheelEvent wheel(QPointF(20, 300), panel->mapToGlobal(QPointF(20, 300)), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0) << "wheel";
    bar->setValue(0);
    panel->setFocus();
    while (bar->value() < bar->maximum()) {
        const int before = bar->value();
        QTest::keyClick(panel, Qt::Key_PageDown);
        // A key press that does not move the bar ends the test here; otherwise the loop would
        // never finish.
        ASSERT_GT(bar->value(), before) << "keyboard";
    }
    const QWidget* showDocument = screen.findChild<QWidget*>(QStringLiteral("showDocumentBar"));
    // The bar's lower edge, measured in the viewport, moves up as the panel scrolls. At the end it
    // must not lie below the visible part.
    EXPECT_LE(showDocument->mapTo(panel->viewport(), QPoint(0, showDocument->height())).y(),
              panel->viewport()->height())
        << "the last thing in the panel can be reached";
}

TEST(Window, FitsTheScreenAndMayBeSmall)
{
    struct Case {
        const char* why;
        QRect available;
        QSize first;
    };
    // The window's corner is at (10, 10), so on 960 by 540 there remain 950 by 530. In the last
    // row the free area ends at 800, so the height of 720 fits and only the width shrinks, to
    // 1270.
    const Case cases[] = {
        {"fits", QRect(0, 0, 1920, 1080), QSize(1280, 720)},
        {"2x scale on a 1920x1080 screen", QRect(0, 0, 960, 540), QSize(950, 530)},
        {"a panel at the top", QRect(0, 32, 1280, 768), QSize(1270, 720)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fittedFirstSize(QPoint(10, 10), QSize(1280, 720), c.available), c.first) << c.why;
    }

    // A 500x400 window keeps the whole form: what does not fit scrolls.
    ExplorerWidget screen;
    // A window cannot be made smaller than its layout's minimum, so a larger hint would keep the
    // resize below from taking effect.
    EXPECT_LE(screen.minimumSizeHint().height(), 400);
    EXPECT_LE(screen.minimumSizeHint().width(), 500);
    screen.resize(500, 400);
    screen.show();
    settle();
    auto* area = screen.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    area->ensureWidgetVisible(screen.getItButton());
    const QRect button(screen.getItButton()->mapTo(&screen, QPoint(0, 0)), screen.getItButton()->size());
    EXPECT_TRUE(screen.rect().contains(button)) << "\"Get It\" can be scrolled to";
}

TEST(Plugins, EachRegistrationIsGuardedWhateverItThrows)
{
    // Static because the registrations are plain function pointers, whose lambdas cannot capture a
    // local. It keeps its value between runs in one process, hence the reset.
    static int registered = 0;
    registered = 0;
    struct Case {
        const char* why;
        void (*registration)();
        const char* line; // the console line, or "" for none
    };
    // 42 is not a std::exception and has no message to show, so the line falls back to a fixed
    // wording. The row that succeeds comes last, to show that the failures before it stopped
    // nothing.
    const Case cases[] = {
        {"a standard error", [] { throw std::runtime_error("no folder"); },
         "`p` threw an error: no folder. The app may not function as expected until you remove this plugin "
         "from "
         "app/CMakeLists.txt\n"},
        {"anything else", [] { throw 42; },
         "`p` threw an error: an error of unknown kind. The app may not function as expected until you "
         "remove "
         "this plugin from app/CMakeLists.txt\n"},
        {"no failure", [] { ++registered; }, ""},
    };
    for (const Case& c : cases) {
        // Capturing starts anew for each row and ends when the text is fetched, so a line is
        // matched with its own registration.
        testing::internal::CaptureStdout();
        registerPluginGuarded("p", c.registration);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line) << c.why;
    }
    EXPECT_EQ(registered, 1) << "the registration after the failing ones still ran";
}
