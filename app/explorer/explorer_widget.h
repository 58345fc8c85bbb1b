#pragma once

#include "core/sealed_body.h"
#include "explorer/explorer_model.h"
#include "tessel/nav/nav.h"

#include <QCoroTask>
#include <QWidget>

#include <atomic>
#include <memory>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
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
    TsButtonWidget* openFileButton() const { return openFile_; }

    // The "Get It" action.
    QCoro::Task<> getIt();
    // Opens a sealed file as a body, with the key in the Secret Key field, as "Get It" opens a
    // fetched one: Ctrl+O and the text button under "Get It" choose it, a file dropped on the screen
    // is taken as it is. Nothing while "Get It" or another file runs.
    void chooseSealedFile();
    void openFile(const QString& path);

    // The user walked away: a running "Get It" is called off and the Secret Key field emptied.
    void forgetKey();
    // Clears the clipboard and the primary selection where one holds exactly the key field's text (a
    // key pasted from a message): when a document opens and when the key is forgotten, without
    // waiting on another program to answer; at quit (`atQuit`), before the program ends.
    void clearPastedKey(bool atQuit = false);

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void showEvent(QShowEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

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
    // "Get It" or a file is being opened.
    bool running() const;
    // The last step of every run that got a record: the document screen, with the body beside it.
    void showDocument(tarnwell::core::SealedBody body);

    // The file road (explorer/sealed_file_opening.cpp).
    TsButtonWidget* makeOpenFileButton(QWidget* card);
    void setUpFileOpening(QLineEdit* documentId, QLineEdit* secretKey);
    void showOpenDialog();
    QCoro::Task<> openSealedFile(QString path);
    // The single local file a drag carries, or nothing.
    QString draggedFile(const QDropEvent& event) const;

    std::unique_ptr<ExplorerModel> model_;
    QLabel* logo_;
    QLabel* heading_;
    OutlinedTextField* documentIdField_;
    OutlinedTextField* secretKeyField_;
    TsButtonWidget* getIt_;
    QLabel* progress_;  // how much of a large body has arrived
    QShortcut* cancel_; // Escape, while "Get It" runs
    bool cancelled_ = false;
    TsButtonWidget* openFile_;
    QString fileToOpen_;                            // handed from openFile to the button's run
    std::shared_ptr<std::atomic<bool>> fileCancel_; // tells the reading of a file to stop
    QString openFolder_;                            // where the last file was chosen
};
