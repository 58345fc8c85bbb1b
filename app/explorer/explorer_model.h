#pragma once

#include "backend/api_requests/api_manager.h"
#include "core/shared_text.h"
#include "tessel/tessel_model.h"

#include <QLineEdit>
#include <QPointer>
#include <QUuid>

#include <optional>

class ExplorerWidget;

// The credentials screen's model: its form, fields and the results of the last "Get It" run.
class ExplorerModel : public TesselModel {
  public:
    QUuid credentialsFormKey = QUuid::createUuid();
    // A field is both its text controller and its focus holder.
    QPointer<QLineEdit> documentIdFocusNode;
    QPointer<QLineEdit> documentIdController;
    QPointer<QLineEdit> secretKeyFocusNode;
    QPointer<QLineEdit> secretKeyController;

    std::optional<ApiCallResponse> fetchResult;
    // The first two share the fetched body's buffer; the record shares the decrypted bytes.
    std::optional<tarnwell::core::SharedText> unwrappedText;
    std::optional<tarnwell::core::SharedText> payloadText;
    std::optional<tarnwell::core::SharedText> decryptedText;

    // Forgets the last run's response and texts.
    void clearResults();
    void dispose() override;
};
