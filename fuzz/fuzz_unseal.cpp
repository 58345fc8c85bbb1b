// The road from a fetched body to a record: unwrap, decrypt, parse. The first byte picks the mode:
// even, the rest is a body as the service might send it; odd, the rest is a record that is sealed
// first, so that the decryption succeeds and the record reaches the parser, and must come back
// byte for byte.
#include "core/console_log.h"
#include "core/sealing.h"
#include "custom_code/actions/decrypt_string_a_e_s.h"
#include "custom_code/actions/parsing_data_uid.h"
#include "custom_code/actions/supprime_debut_fin.h"
#include "custom_code/actions/supprime_guillemet.h"

#include <cstdint>
#include <cstdlib>
#include <exception>

using namespace tarnwell::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    setConsoleLogEnabled(false);
    const QString key = QStringLiteral("fuzzing-key");
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QString body = QString::fromLatin1(rest);
    if ((data[0] & 1) != 0) {
        body = QString::fromLatin1(sealStringAES(rest, key));
    }
    SharedText record;
    try {
        const SharedText payload = supprimeGuillemet(supprimeDebutFin(body));
        if ((data[0] & 1) != 0 && decryptRecordBytes(payload, key) != rest) {
            std::abort(); // sealing and unsealing must give the record back
        }
        record = decryptStringAES(payload, key);
    } catch (const std::exception&) {
        if ((data[0] & 1) != 0) {
            std::abort(); // what was sealed must open
        }
        return 0;
    }
    try {
        parsingDataUid(record);
    } catch (const std::exception&) {
    }
    return 0;
}
