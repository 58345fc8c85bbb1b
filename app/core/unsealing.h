#pragma once

#include "core/base64.h"
#include "core/body_charset.h"
#include "core/failure_reason.h"
#include "core/json.h"
#include "core/result.h"
#include "core/shared_text.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tarnwell::core {

// The one road from a sealed body to a document record, for every caller: both programs, the
// unwrapping and decryption actions, the bench and the fuzzers. Each step is written once and takes
// its text in pieces, so that a body is unsealed as it arrives; a whole body is one piece.
//
//   body text -> wrapper -> lead mark -> payload (IV ":" ciphertext, Base64) -> AES-256-CBC
//             -> the plaintext's text -> (the caller) a document record
//
// A text's bytes are ISO-8859-1 (one byte per character) or UTF-8. Lengths and positions count
// UTF-16 units, as the texts of the screens do: a character beyond the Basic Multilingual Plane is
// two, and a step that cuts one in half passes its other half on as one unit that is neither
// Base64 nor ":" (it could never be either).

// Each check of the road, in the order they run.
enum class SealFault {
    BodyTooShort,        // fewer characters than the four of the wrapper
    NoLeadMark,          // nothing inside the wrapper
    NoSeparator,         // no ":" between the IV and the ciphertext
    IvNotBase64,         //
    CiphertextNotBase64, //
    IvLength,            // the IV is not 16 bytes
    KeyUnusable,         // the secret key gives no 32-byte AES key
    CiphertextEmpty,     //
    CiphertextLength,    // not a whole number of 16-byte blocks
    Padding,             // what a wrong key normally gives
    NotText,             // the plaintext is not UTF-8, nor, one character per byte, a record
};

// Where a body came from: a failure's words speak of the service's answer or of a file.
enum class BodyOrigin { Service, File };

// The failure a step's fault is for the user.
Failure sealFailure(SealFault fault, BodyOrigin origin, const QString& secretKey);

// How a text's bytes make characters.
enum class TextForm { OneBytePerCharacter, Utf8 };

// A text's bytes as the steps read them: its own where it is held as ISO-8859-1 or UTF-8, UTF-8
// made from it where it is held as UTF-16.
struct StepText {
    TextForm form;
    QByteArrayView bytes;
    QByteArray converted; // what `bytes` views, when the text had to be converted
};
StepText stepTextOf(const SharedText& text);

// Where a step hands on what it keeps: views that last only for the call.
using PieceSink = std::function<void(QByteArrayView)>;

// Drops a text's first `units` UTF-16 units.
class HeadCut {
  public:
    HeadCut(TextForm form, qsizetype units) : form_(form), left_(units) {}
    void take(QByteArrayView text, const PieceSink& next);
    bool passed() const { return left_ == 0; }

  private:
    TextForm form_;
    qsizetype left_;
    bool inCharacter_ = false; // within a character the cut has taken
};

// The wrapper: the first two and the last two units go.
class WrapperStep {
  public:
    static constexpr qsizetype kUnits = 2;
    explicit WrapperStep(TextForm form) : form_(form), head_(form, kUnits) {}
    ~WrapperStep();
    void take(QByteArrayView text, const PieceSink& next);
    Result<Done, SealFault> finish(const PieceSink& next);

  private:
    qsizetype lastTwoCharacters(QByteArrayView text) const;

    TextForm form_;
    HeadCut head_;
    qsizetype units_ = 0; // counted up to 4: a text of fewer is too short
    QByteArray tail_;     // the last two characters so far: the wrapper's end once the text ends
};

// The lead mark: the first unit goes.
class LeadMarkStep {
  public:
    explicit LeadMarkStep(TextForm form) : head_(form, 1) {}
    void take(QByteArrayView text, const PieceSink& next);
    Result<Done, SealFault> finish() const;

  private:
    HeadCut head_;
    bool seen_ = false;
};

// The payload "IV:ciphertext", both standard Base64 (a third part after another ":" is not read):
// the IV's bytes and the ciphertext's, decoded as they come.
class PayloadStep {
  public:
    // `announcedSize`, when known, lets the ciphertext's room be taken at once.
    explicit PayloadStep(qint64 announcedSize = -1);
    ~PayloadStep();
    void take(QByteArrayView text);
    Result<Done, SealFault> finish();

    const QByteArray& iv() const { return iv_; }
    QByteArray releaseCiphertext() { return std::exchange(ciphertext_, QByteArray()); }

  private:
    void endIv();
    void takeCiphertext(QByteArrayView text);
    void endCiphertext();

    enum class Part { Iv, Ciphertext, Rest };
    Part part_ = Part::Iv;
    Base64Stream ivText_;
    QByteArray iv_;
    Base64Stream ciphertextText_;
    QByteArray ciphertext_; // kept only while the IV is one AES can take
};

// AES-256-CBC with PKCS#7 under the typed secret key, in place: the record's bytes.
struct Plaintext {
    QByteArray bytes;
    // Read as it was decrypted, while in the processor's caches: whether the bytes are UTF-8, all
    // ASCII, and how many UTF-16 units they make then.
    bool utf8 = false;
    bool ascii = false;
    qsizetype utf16Units = 0;
};
Result<Plaintext, SealFault> decryptCiphertext(QByteArray ciphertext, QByteArrayView iv,
                                               const QString& secretKey);

// The plaintext as text: its bytes when they are UTF-8 (held as they are); otherwise one character
// per byte, but only when that reads as a document record: any other bytes that are not UTF-8 are
// what a wrong key gives when its padding check passes by chance (about one key in 256).
Result<SharedText, SealFault> plaintextText(Plaintext plaintext);

// The whole road over a body in pieces, to the record's text. A service's body is read strictly
// under its charset; a file's as UTF-8, leniently (a byte that is no UTF-8 counts as a character).
class UnsealingPipe {
  public:
    UnsealingPipe(BodyOrigin origin, BodyCharset charset, qint64 announcedSize = -1);
    ~UnsealingPipe();
    UnsealingPipe(const UnsealingPipe&) = delete;
    UnsealingPipe& operator=(const UnsealingPipe&) = delete;

    void take(QByteArrayView piece);
    // After the last piece, with the key as it is then.
    Result<SharedText> finish(const QString& secretKey);

  private:
    void takeText(QByteArrayView text);

    BodyOrigin origin_;
    BodyCharset charset_;
    std::optional<QString> textFault_;
    Utf8Stream bodyUtf8_;
    QByteArray start_;        // the first bytes, until they are known to be a byte-order mark or not
    bool startKnown_ = false; //
    WrapperStep wrapper_;
    LeadMarkStep leadMark_;
    PayloadStep payload_;
    PieceSink toLeadMark_;
    PieceSink toPayload_;
};

// A whole body, one piece.
Result<SharedText> unsealBody(QByteArrayView body, BodyOrigin origin, BodyCharset charset,
                              const QString& secretKey);

// A record text as JSON: strict UTF-8 and RFC 8259 (NotJson otherwise). Any JSON value.
Result<Json> readJsonText(QByteArrayView utf8);

// A document record: a JSON object with the key "uid", whatever its value (only presence counts).
// The record is a secret: whoever drops it wipes it (core/wipe.h).
struct DocumentRecord {
    Json fields;
    QByteArray utf8; // the text it was read from
    // With PictureText::LeftInPlace, where the picture's Base64 (a text without escapes) lies in
    // `utf8`; it then reads as "" in `fields`.
    std::optional<TextInPlace> picture;
};
enum class PictureText { Copied, LeftInPlace };
Result<DocumentRecord> readDocumentRecord(const SharedText& text, PictureText picture);
// Whether the text is a document record, letting go of what was read (wiped): for a caller that
// hands the text on and only needs to know.
Outcome<> checkDocumentRecord(const SharedText& text);

} // namespace tarnwell::core
