#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

namespace tarnwell::core {

// Secrets (a fetched body, its ciphertext, the record, its picture) are overwritten before their
// memory goes back to the allocator, so that nothing of them lingers in freed memory, a core dump
// or swap. Qt's buffers are implicitly shared: only the last holder may overwrite one, so each of
// these wipes a buffer only when the caller is its one holder and otherwise just drops the
// caller's reference; the holder that lets go last wipes it.

// Overwrites the whole allocation (also what lies beyond size(), where a truncated or chopped
// buffer keeps old bytes) when `bytes` is the buffer's only holder, and tells whether it did. A
// buffer that is shared, or a view of memory it does not own (fromRawData), is left as it is.
bool wipeIfSoleHolder(QByteArray& bytes);
bool wipeIfSoleHolder(QString& text);

// The same, then lets go of the buffer.
void wipeAndRelease(QByteArray& bytes);
void wipeAndRelease(QString& text);

// Overwrites a string's whole capacity (its inline buffer too) and empties it.
void wipeAndRelease(std::string& text);

// Overwrites a buffer that other holders share too: for a caller that can reach a buffer it is
// about to destroy only through a shared copy (the text a widget keeps). Never for one still in use.
void overwriteShared(const QString& text);

// Overwrites every string of the value, member names aside, then makes it null. Names are left:
// an ordered map keeps them const, and a record's names are its format, not its content.
void wipeJson(Json& value);

// A shared value that is wiped (wipeAndRelease or wipeJson) when its last owner lets go: for a
// record or a picture's bytes held by a screen and a worker at once.
std::shared_ptr<const Json> sharedWiped(Json value);
std::shared_ptr<const QByteArray> sharedWiped(QByteArray value);

} // namespace tarnwell::core
