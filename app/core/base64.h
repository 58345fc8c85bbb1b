#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QStringView>

#include <optional>

namespace tarnwell::core {

// Strict Base64 decoding (RFC 4648), the rules of Qt's decoder with AbortOnBase64DecodingErrors:
// only the alphabet of `options` (standard or URL-safe); "=" only as one or two final characters
// of a text whose length is a multiple of four; no padding is accepted too. Nothing (no value)
// when the text breaks a rule; an empty text decodes to no bytes.
//
// Table-driven, one pass, several times faster than the library decoders: the Base64 of a large
// record is the biggest single cost on its way to the screen.
std::optional<QByteArray> decodeBase64(QStringView text,
                                       QByteArray::Base64Options options = QByteArray::Base64Encoding);
// The same for text held one byte per character (ISO-8859-1).
std::optional<QByteArray> decodeBase64(QByteArrayView text,
                                       QByteArray::Base64Options options = QByteArray::Base64Encoding);
// Decodes the `size` characters at `from` of `buffer` into the start of the same buffer, which then
// holds just the decoded bytes; false, with the buffer's content undefined, when the text is not
// valid. For a caller that no longer needs the text: no second buffer is made.
bool decodeBase64InPlace(QByteArray& buffer, qsizetype from, qsizetype size,
                         QByteArray::Base64Options options = QByteArray::Base64Encoding);

// The same strict decoding of a text that comes in pieces: the bytes of each piece's whole groups are
// appended as it comes, the last group waits for finish(), which applies the padding rules. The
// bytes and the verdict are those of decodeBase64 for the whole text, however it is cut.
class Base64Stream {
  public:
    // Appends the bytes of `text` decoded so far to `out`; nothing once the text has broken a rule.
    void take(QByteArrayView text, QByteArray& out);
    // The text has ended: appends the last group's bytes.
    void finish(QByteArray& out);
    bool valid() const { return valid_; }

  private:
    void decodeInto(const char* text, qsizetype size, QByteArray& out);

    char group_[4] = {};
    qsizetype held_ = 0;
    bool valid_ = true;
};

// A picture carried as Base64 text: the standard alphabet, or the URL-safe one, with complete
// padding (a length that is a multiple of four). Anything else, blanks and line breaks included,
// gives nothing.
std::optional<QByteArray> decodePictureBase64(QByteArrayView text);

// The same decoding in place: the picture's bytes replace its text at the start of the same memory
// (a record's own string, say), so that no second buffer of tens of megabytes is made. Gives the
// number of bytes, or nothing, with the text untouched, when it is not valid.
std::optional<qsizetype> decodePictureBase64InPlace(char* text, qsizetype size);

// The alphabet a picture's Base64 text is valid in, under the rules above; nothing when it is not
// valid in either. One pass, nothing decoded.
std::optional<QByteArray::Base64Options> pictureBase64Alphabet(QByteArrayView text);

// A read-only device that decodes valid Base64 text as it is read, so that an image reader takes
// a picture's bytes straight from its text: no decoded copy of the whole picture is ever made.
// The text is shared, not copied, and must have been checked (pictureBase64Alphabet) first.
class Base64Reader : public QIODevice {
  public:
    Base64Reader(QByteArray text, QByteArray::Base64Options alphabet);
    bool isSequential() const override { return false; }
    qint64 size() const override { return size_; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    QByteArray text_;
    QByteArray::Base64Options alphabet_;
    qint64 size_; // decoded bytes
};

} // namespace tarnwell::core
