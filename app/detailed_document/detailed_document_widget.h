#pragma once

#include "core/sealed_body.h"
#include "core/shared_text.h"
#include "detailed_document/detailed_document_model.h"
#include "detailed_document/picture_export.h"
#include "detailed_document/sealed_copy_export.h"
#include "tessel/nav/nav.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class Base64Image;
class QAction;
class QLabel;
class QScrollArea;
class QShortcut;
class WholePictureView;
class QVBoxLayout;
class WrappingText;
class TesselIconButton;

// The document screen: the record's title, creation time, description and location on one half,
// its picture on the other.
class DetailedDocumentWidget : public QWidget, public Rebuildable {
    Q_OBJECT

  public:
    // `sealedBody` is the body the record came from, for a sealed copy; none, and there is no copy.
    explicit DetailedDocumentWidget(std::optional<tarnwell::core::SharedText> imageBase64Stringed,
                                    tarnwell::core::SealedBody sealedBody = {}, QWidget* parent = nullptr);
    ~DetailedDocumentWidget() override;

    void rebuild() override;
    const DetailedDocumentModel& model() const { return *model_; }
    // Done once the load step has finished, successfully or not; for the tests.
    bool loadStepDone() const { return loadStepDone_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

  private:
    // The constructor's steps, in order. The data panel's scrolled column, which the next four fill.
    QVBoxLayout* buildPanel();
    void buildHeaderRow(QWidget* content, QVBoxLayout* column);
    void buildTexts(QWidget* content, QVBoxLayout* column);
    void buildLocationCard(QWidget* content, QVBoxLayout* column);
    void buildShowDocumentBar(QWidget* content, QVBoxLayout* column);
    // The picture with its menu and shortcuts.
    void buildPicture();
    void setUpTextMenus();
    // Accessible names, tab order and the keys that go back.
    void setUpKeyboard();

    QCoro::Task<> loadStep();
    // The record's texts into the text widgets.
    void showRecordTexts();
    // The picture's save dialog; with `withoutMetadata` the file is the picture stripped losslessly.
    void savePicture(bool withoutMetadata);
    void copyPicture();
    // "Save Sealed Copy…": the body as it came, never the record.
    void saveSealedCopy();
    void viewWholePicture();
    void showNote(const QString& text, bool failure);

    std::optional<tarnwell::core::SharedText> imageBase64Stringed_;
    tarnwell::core::SealedBody sealedBody_;
    // The text form of the record's picture, taken once the record is there, and what it is a view of.
    QByteArray pictureText_;
    std::shared_ptr<const void> pictureOwner_;
    std::unique_ptr<DetailedDocumentModel> model_;
    bool loadStepDone_ = false;

    bool recordShown_ = false; // the picture view gets its text only once the record is there

    QWidget* panel_;
    QScrollArea* scroll_;
    TesselIconButton* back_;
    QLabel* logo_;
    WrappingText* title_;
    WrappingText* createdTime_;
    WrappingText* description_;
    WrappingText* cardTime_;
    WrappingText* cardLocation_;
    QLabel* locationIcon_;
    QLabel* showDocument_;
    Base64Image* picture_;
    QAction* viewWholePicture_;
    QAction* savePicture_;
    QAction* saveWithoutMetadata_;
    QAction* copyPicture_;
    QAction* saveSealedCopy_;
    QList<QShortcut*> backShortcuts_;          // Escape and Alt+Left
    WholePictureView* wholePicture_ = nullptr; // while the whole picture shows
    PictureExport pictureExport_;
    SealedCopyExport sealedCopyExport_;
};
