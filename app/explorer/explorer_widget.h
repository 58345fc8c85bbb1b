#pragma once

#include "explorer/explorer_model.h"
#include "tessel/nav/nav.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>

class QLabel;
class QLayout;
class QLineEdit;
class QShortcut;
namespace tarnwell::core {
struct Failure;
}
class OutlinedTextField;
class TsButtonWidget;

// The credentials screen: a document ID, a secret key and "Get It".
class ExplorerWidget : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    explicit ExplorerWidget(QWidget* parent = nullptr);
    ~ExplorerWidget() override;

    void rebuild() override;
    ExplorerModel& model() const { return *model_; }
    TsButtonWidget* getItButton() const { return getIt_; }

    // The "Get It" action.
    QCoro::Task<> getIt();
    // The user walked away: a running "Get It" is called off and the Secret Key field emptied.
    void forgetKey();
    // Clears the clipboard and the primary selection where one holds exactly the key field's text (a
    // key pasted from a message): when a document opens, when the key is forgotten, at quit.
    void clearPastedKey();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;

  private:
    // The card of the form: the two fields, "Get It" and the progress line, in a row with its margins.
    QLayout* buildCard(QWidget* content, QLineEdit* documentId, QLineEdit* secretKey);
    // Enter, Tab and Escape on the form.
    void setUpKeyboard(QLineEdit* documentId, QLineEdit* secretKey);
    void showError(const tarnwell::core::Failure& failure);
    // The last failure's description leaves the controls.
    void forgetFailure();
    // Ends a "Get It" run that failed: the user is told why (unless they called it off), never with
    // the body or the key.
    void fail(const tarnwell::core::Failure& failure);
    // Escape while "Get It" runs: the exchange ends at once and nothing of it is kept.
    void cancelGetIt();
    void setBusy(bool busy);

    std::unique_ptr<ExplorerModel> model_;
    QLabel* logo_;
    QLabel* heading_;
    OutlinedTextField* documentIdField_;
    OutlinedTextField* secretKeyField_;
    TsButtonWidget* getIt_;
    QLabel* progress_;  // how much of a large body has arrived
    QShortcut* cancel_; // Escape, while "Get It" runs
    bool cancelled_ = false;
};
