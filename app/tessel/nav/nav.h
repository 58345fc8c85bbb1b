#pragma once

#include "tessel/nav/serialization_util.h"

#include <QHash>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QStackedWidget>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcRouter)

class Router;

// The router's state for one location being shown.
struct RouterState {
    // The location: the path and the query parameters, percent-encoded. Made on request only: a
    // parameter can be a whole record of tens of megabytes.
    QString location() const;
    QString path;
    QList<std::pair<QString, QString>> pathParameters;
    QueryParameters queryParameters;
    QVariantMap extra; // extra data attached to a navigation call
    int pageKey = 0;

    // Path parameters, then query parameters, then extra data; a later source wins.
    QVariantMap allParams() const;
    const QVariantMap& extraMap() const { return extra; }
    struct TransitionInfo transitionInfo() const;
};

enum class TransitionType { Fade, SlideLeft, SlideUp };

struct TransitionInfo {
    bool hasTransition = false;
    TransitionType transitionType = TransitionType::Fade;
    std::chrono::milliseconds duration{300};
    static TransitionInfo appDefault() { return {}; }
};
Q_DECLARE_METATYPE(TransitionInfo)

using AsyncParamLoader = std::function<std::optional<QVariant>(const QString&)>;

// The parameters of one page being built.
class TsParameters {
  public:
    TsParameters(RouterState routerState, QHash<QString, AsyncParamLoader> loaders)
        : state(std::move(routerState)), asyncParams(std::move(loaders))
    {
    }

    bool hasFutures() const;
    bool isAsyncParam(const QString& name, const QVariant& value) const;
    // Runs the loaders of the asynchronous parameters; true when all of them gave a value.
    bool completeFutures();
    // The parameter from loaded values, else from the location; nothing when absent.
    QVariant getParam(const QString& name, ParamType type) const;

    RouterState state;
    QHash<QString, AsyncParamLoader> asyncParams;
    QVariantMap futureParamValues;
};

// One route record.
struct TsRoute {
    QString name;
    QString path;
    QHash<QString, AsyncParamLoader> asyncParams;
    std::function<QWidget*(QWidget* context, TsParameters& params)> builder;
    std::vector<TsRoute> routes;
};

// Identifies the root navigator, so that code without a screen can reach it.
struct NavigatorKey {
    QPointer<Router> router;
};
NavigatorKey& appNavigatorKey();

// The router's refresh source: a signal that makes it rebuild the current pages. Nothing in the
// application signals it.
class AppStateNotifier : public QObject {
    Q_OBJECT
  public:
    static AppStateNotifier& instance();
  Q_SIGNALS:
    void notify();
};

// A page stack over a stacked widget, driven by locations ("/detailedDocument?name=value").
class Router : public QObject {
    Q_OBJECT
  public:
    struct Options {
        std::vector<TsRoute> routes;
        QString initialLocation = QStringLiteral("/");
        std::function<QWidget*(QWidget* context)> errorBuilder;
        bool debugLogDiagnostics = true;
    };
    Router(Options options, QStackedWidget* navigator, AppStateNotifier* refresh);

    // Replaces the whole stack with the page for `location`.
    void go(const QString& location);
    // Puts the page of the route `name` with these query parameters on top; `extra` goes to the page
    // beside them, never into its location or a log.
    void pushNamed(const QString& name, const QueryParameters& queryParameters = {}, QVariantMap extra = {});
    bool canPop() const { return stack_.size() > 1; }
    bool isOnStack(const QWidget* page) const;
    void pop();

    // The location reported as current: that of the top page.
    QString location() const { return stack_.empty() ? QString() : stack_.back().state.location(); }
    QStackedWidget* navigator() const { return navigator_; }
    // Asks every page on the stack to rebuild itself.
    void refresh();

    // The route's location for `name` with these query parameters, percent-encoded.
    QString namedLocation(const QString& name, const QueryParameters& queryParameters) const;
    // A location taken apart: its path and its decoded query parameters.
    static RouterState parseLocation(const QString& location);
    // The router that shows `widget`, found through its parents.
    static Router* of(const QWidget* widget);

  private:
    struct Page {
        RouterState state;
        QPointer<QWidget> widget;
    };
    Page buildPage(RouterState state);
    const TsRoute& routeNamed(const QString& name) const;
    void showTop();

    Options options_;
    QPointer<QStackedWidget> navigator_;
    std::vector<Page> stack_;
    int nextPageKey_ = 1;
};

// A screen is mounted while it is a page on its router's stack.
bool isMounted(const QWidget* screen);

// Pops the top page when there is one below it, otherwise goes to "/".
void safePop(QWidget* context);

// Screens rebuild themselves on request; the router calls this on every page it refreshes.
class Rebuildable {
  public:
    virtual ~Rebuildable() = default;
    virtual void rebuild() = 0;
};
