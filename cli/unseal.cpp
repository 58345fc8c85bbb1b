#include "unseal.h"

#include "cli_io.h"
#include "exit_codes.h"

#include "core/errors.h"

#include "custom_code/actions/decrypt_string_a_e_s.h"
#include "custom_code/actions/supprime_debut_fin.h"
#include "custom_code/actions/supprime_guillemet.h"

std::string describeAesFailure(const AesError& e)
{
    switch (e.failure()) {
    case AesFailure::KeyLength:
        return "the secret key is longer than 32 characters or holds a character outside ASCII";
    case AesFailure::IvLength:
        return "the IV is not 16 bytes long";
    default:
        return std::string("wrong key or damaged data (") + e.what() + ")";
    }
}

QByteArray unsealBody(SharedText body, const QString& secretKey)
{
    SharedText payload;
    try {
        payload = supprimeGuillemet(supprimeDebutFin(body));
    } catch (const std::exception&) {
        throw CommandError(kExitUnseal, "cannot unwrap the body: it is too short");
    }
    body = SharedText(); // the payload is then its buffer's only holder
    try {
        return decryptRecordBytes(std::move(payload), secretKey);
    } catch (const AesError& e) {
        throw CommandError(kExitUnseal, "cannot decrypt: " + describeAesFailure(e));
    } catch (const std::exception& e) {
        throw CommandError(kExitUnseal, std::string("cannot decrypt: ") + e.what());
    }
}

Json parseRecord(const QByteArray& bytes)
{
    try {
        return parseJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const FormatError& e) {
        throw CommandError(kExitNotJson, std::string("the record is not JSON: ") + e.what());
    }
}
