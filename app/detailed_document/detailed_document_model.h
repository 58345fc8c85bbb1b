#pragma once

#include "core/json.h"
#include "tessel/tessel_model.h"

#include <memory>

// The document screen's model: the record, once the load step has parsed it.
class DetailedDocumentModel : public TesselModel {
  public:
    // Shared with the picture view while it decodes the picture's text, which stays inside it.
    std::shared_ptr<const tarnwell::core::Json> documentRecord;
};
