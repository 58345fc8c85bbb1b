#pragma once

#include "core/shared_text.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>

// Route parameters travel as text; only the text kind exists. The text is shared, not copied: a
// parameter can be a whole record of tens of megabytes.
enum class ParamType { String };

// Text (a QString or a SharedText) gives the same text; nothing gives nothing. Any other value
// cannot travel: the line "Error serializing parameter: " and the reason are printed, and the
// result is nothing.
std::optional<tarnwell::core::SharedText> serializeParam(const QVariant& value);

// The text as a value: a QVariant holding the SharedText (its toString() gives the text).
QVariant deserializeParam(const tarnwell::core::SharedText& text, ParamType type);

// Query parameters, name and value, in order; the nullable form may hold values that are absent.
using NullableQueryParameters = QList<std::pair<QString, std::optional<tarnwell::core::SharedText>>>;
using QueryParameters = QList<std::pair<QString, tarnwell::core::SharedText>>;

// The entries whose value is present, in order.
QueryParameters withoutNulls(const NullableQueryParameters& table);
