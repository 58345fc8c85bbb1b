#pragma once

#include "core/base64.h"
#include "core/body_charset.h"
#include "core/unsealing.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace tarnwell::core {

// Unseals a body piece by piece as it arrives: each piece is read as text under the body's charset,
// unwrapped and Base64-decoded while it is fresh, and only the ciphertext's bytes are kept; they are
// decrypted in their own buffer at the end, with the key as it is then. The verdict is the one
// unsealBody gives the whole body read as text (decodeBodyText for a service's answer,
// SharedText::fromUtf8 for a file), however the body is cut into pieces.
class BodyUnsealer {
  public:
    // `announcedSize`, when known, lets the ciphertext's room be taken at once.
    BodyUnsealer(BodyOrigin origin, BodyCharset charset, qint64 announcedSize = -1);
    ~BodyUnsealer();
    BodyUnsealer(const BodyUnsealer&) = delete;
    BodyUnsealer& operator=(const BodyUnsealer&) = delete;

    void take(QByteArrayView piece);

    // After the last piece: the record's UTF-8 text, or the failure.
    Result<QByteArray> finish(const QString& secretKey);

    // Set once the body has broken its charset's rules ("the body is not valid UTF-8"): an answer
    // from the service then fails as bodyTextFailure says. A file's text is read leniently (each
    // bad sequence a replacement character), which only the whole body can give: its reader then
    // takes the whole road instead.
    const std::optional<QString>& textFault() const { return textFault_; }

  private:
    // UTF-8 checked as it comes, a character cut off at a piece's end completed by the next.
    struct Utf8Check {
        QByteArray carry;
        bool valid = true;
        void take(QByteArrayView bytes);
        bool finish();
    };

    void takeCharacters(QByteArrayView bytes);
    void endCharacters();
    qsizetype unitsOf(char lead) const;
    bool startsCharacter(char c) const;
    qsizetype lastTwoCharacters(QByteArrayView text) const;
    void takeInner(QByteArrayView bytes);
    void takePayload(QByteArrayView bytes);
    void endIv();
    void takeCiphertext(QByteArrayView text);
    void endCiphertext();
    Result<QByteArray> verdict(const QString& secretKey);

    BodyOrigin origin_;
    BodyCharset charset_;
    std::optional<QString> textFault_;
    Utf8Check bodyUtf8_;
    QByteArray start_;        // the first bytes, until they are known to be a byte-order mark or not
    bool startKnown_ = false; //
    qsizetype units_ = 0;     // UTF-16 units, counted up to 5: a body of 4 or fewer fails by its count
    QByteArray tail_;         // the last two characters so far: the wrapper's end, once the body ends
    qsizetype headLeft_ = 3;  // units of the wrapper and the lead mark still to skip
    bool inHeadCharacter_ = false;

    enum class Part { Iv, Ciphertext, Rest };
    Part part_ = Part::Iv;
    Base64Stream ivText_;
    QByteArray iv_;
    Base64Stream ciphertextText_;
    QByteArray record_; // the ciphertext's bytes, kept once the IV is one AES can take
};

// The failure of an answer whose body is not text in its declared charset.
Failure bodyTextFailure(const QString& detail);

} // namespace tarnwell::core
