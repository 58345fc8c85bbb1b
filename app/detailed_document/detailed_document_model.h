#pragma once

#include "core/json.h"
#include "tessel/tessel_model.h"

#include <optional>

// The document screen's model: the record, once the load step has parsed it.
class DetailedDocumentModel : public TesselModel {
public:
    std::optional<Json> documentRecord;
};
