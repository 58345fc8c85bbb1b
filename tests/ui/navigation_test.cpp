// Routes, locations and the parameter that carries a record from one screen to the next.
#include "detailed_document/detailed_document_widget.h"
#include "explorer/explorer_widget.h"
#include "routes.h"
#include "tessel/nav/nav.h"
#include "tessel/nav/serialization_util.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwell::core;

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

class Navigation : public testing::Test {
  protected:
    Navigation() : router(createRouter(AppStateNotifier::instance(), &navigator)) {}
    QWidget* top() const { return navigator.currentWidget(); }
    template <typename Screen> bool showing() const { return dynamic_cast<Screen*>(top()) != nullptr; }
    QStackedWidget navigator;
    Router* router;
};

} // namespace

TEST_F(Navigation, LocationsPickTheirScreens)
{
    EXPECT_TRUE(showing<ExplorerWidget>()); // the initial location "/"
    EXPECT_EQ(router->location(), QStringLiteral("/"));
    struct Case {
        const char* location;
        bool document;
    };
    for (const Case& c : {Case{"/explorer", false}, Case{"/detailedDocument", true}, Case{"/nowhere", false},
                          Case{"/Explorer", false}, Case{"/", false}}) {
        router->go(QString::fromLatin1(c.location));
        EXPECT_EQ(showing<DetailedDocumentWidget>(), c.document) << c.location;
        EXPECT_EQ(showing<ExplorerWidget>(), !c.document) << c.location;
        EXPECT_FALSE(router->canPop());
    }
}

TEST_F(Navigation, AParameterArrivesUnchanged)
{
    const QString awkward = QStringLiteral("{\"uid\":\"a&b=c+d%20e f\\nline\",\"t\":\"Café ☺ \U0001F600\"}");
    router->pushNamed(QStringLiteral("DetailedDocument"), {{QStringLiteral("imageBase64Stringed"), awkward}});
    ASSERT_TRUE(showing<DetailedDocumentWidget>());
    EXPECT_TRUE(router->canPop());
    EXPECT_TRUE(router->location().startsWith(u"/detailedDocument?imageBase64Stringed="));
    auto* screen = static_cast<DetailedDocumentWidget*>(top());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen->loadStepDone(); }, 5000));
    ASSERT_TRUE(screen->model().documentRecord);
    EXPECT_EQ((*screen->model().documentRecord)["uid"], "a&b=c+d%20e f\nline");

    // An absent value is dropped: the location has no query part.
    const auto none = withoutNulls({{QStringLiteral("imageBase64Stringed"), std::nullopt}});
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(router->namedLocation(QStringLiteral("DetailedDocument"), none),
              QStringLiteral("/detailedDocument"));
}

TEST(Locations, ParametersReadAsWritten)
{
    struct Row {
        const char* location;
        const char* value;
    };
    const Row rows[] = {
        {"/x?p=caf%C3%A9", "café"},            // escaped
        {"/x?p=café", "café"},                 // raw
        {"/x?p=%E2%82%AC5 or €5", "€5 or €5"}, // both in one value
        {"/x?p=%F0%9F%98%80", "\U0001F600"},
    };
    for (const Row& row : rows) {
        const RouterState state = Router::parseLocation(QString::fromUtf8(row.location));
        ASSERT_EQ(state.queryParameters.size(), 1) << row.location;
        EXPECT_EQ(state.queryParameters[0].second.toString(), QString::fromUtf8(row.value)) << row.location;
    }
}

TEST_F(Navigation, SafePopGoesBackOrHome)
{
    router->pushNamed(QStringLiteral("DetailedDocument"), {});
    safePop(top());
    EXPECT_TRUE(showing<ExplorerWidget>());
    EXPECT_FALSE(router->canPop());

    router->go(QStringLiteral("/detailedDocument"));
    safePop(top()); // nothing below: home instead
    EXPECT_TRUE(showing<ExplorerWidget>());
    EXPECT_EQ(router->location(), QStringLiteral("/"));
}

TEST(RouteParameters, SerialisingAndReading)
{
    CaptureStdout();
    EXPECT_EQ(serializeParam(QVariant()), std::nullopt);
    EXPECT_EQ(serializeParam(QStringLiteral("text")), std::optional<SharedText>(QStringLiteral("text")));
    // A shared text travels as it is, and still reads as a QString.
    const SharedText shared = SharedText::fromLatin1("shared");
    EXPECT_EQ(serializeParam(QVariant::fromValue(shared)), std::optional<SharedText>(shared));
    EXPECT_EQ(deserializeParam(shared, ParamType::String).toString(), QStringLiteral("shared"));
    EXPECT_EQ(GetCapturedStdout(), "");
    CaptureStdout();
    EXPECT_EQ(serializeParam(42), std::nullopt);
    EXPECT_TRUE(GetCapturedStdout().starts_with("Error serializing parameter: "));

    RouterState state;
    state.queryParameters = {{QStringLiteral("p"), QStringLiteral("from query")}};
    state.extra = {{QStringLiteral("p"), QStringLiteral("from extra")}};
    const TsParameters params(state, {});
    EXPECT_EQ(params.getParam(QStringLiteral("p"), ParamType::String).toString(),
              QStringLiteral("from extra"));
    EXPECT_FALSE(params.getParam(QStringLiteral("absent"), ParamType::String).isValid());
    EXPECT_FALSE(params.hasFutures());
    EXPECT_FALSE(state.transitionInfo().hasTransition);
    EXPECT_EQ(state.transitionInfo().duration, std::chrono::milliseconds(300));
}
