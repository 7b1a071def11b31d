// libFuzzer target for what the PSC client makes of an answer (built and run by
// `scripts/fuzz psc-answer`): how it ended, its HTTP status and headers, and its body, taken
// the way the client takes them, without a network. An RSA key is made once, in the process,
// as the account's certificate's; a body may hold "$1".."$9", each replaced by the key's right
// signature of the hash asked under that id.
//
// Input: byte 0 chooses (bits 0-1: the call, pwd_authorize, certificate-discovery or
// signature; bits 2-3: the answer came whole, was cut by tempo_limite, or by a closed
// connection), byte 1 how many hashes a signature call asks (modulo 8, 0 for 8; ids "1"..), bytes 2-3
// the HTTP status (0 to 599; 0: no status line came), then header lines up to an empty line
// (Content-Length and Retry-After are read), then the body.
//
// Beyond not crashing, it checks what the client promises:
// - an answer is read only when it came whole: a cut one is a failure that says so;
// - a token read is not empty; every certificate listed has an alias and bytes;
// - signatures accepted are exactly the ids asked, each once; a signature the judge believes
//   is the key's size and verifies with OpenSSL over the hash sent, and one OpenSSL verifies
//   is believed;
// - every failure has a cause and a Portuguese reason without control characters.

#include "cloud/answer_end.h"
#include "cloud/cloud_failure.h"
#include "cloud/psc_answers.h"
#include "cloud/psc_transport.h"
#include "cloud/signature_judgement.h"

#include <QCryptographicHash>
#include <QHash>
#include <QList>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace Cloud;

namespace {

constexpr std::chrono::seconds timeout{60};
const QString host = QStringLiteral("psc.exemplo");
constexpr int mostHashes = 8;

void require(bool condition, const char *promise)
{
    if (!condition) {
        std::fprintf(stderr, "broken: %s\n", promise);
        std::abort();
    }
}

struct Fixture
{
    EVP_PKEY *key = nullptr;
    QByteArray publicKeyDer;
    QList<HashToSign> hashes;     // ids "1".."8", each the SHA-256 of its own message
    QList<QByteArray> signatures; // the key's right signature of each
};

QByteArray keySignature(EVP_PKEY *key, const QByteArray &sha256)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    QByteArray signature(512, '\0');
    size_t length = size_t(signature.size());
    const bool made = context && EVP_PKEY_sign_init(context) == 1
                      && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
                      && EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1
                      && EVP_PKEY_sign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                                       reinterpret_cast<const unsigned char *>(sha256.constData()),
                                       size_t(sha256.size()))
                             == 1;
    EVP_PKEY_CTX_free(context);
    require(made, "the fixture's key signs");
    signature.resize(qsizetype(length));
    return signature;
}

// The independent verdict: an RSA PKCS #1 v1.5 signature of sha256 by the key.
bool opensslVerifies(EVP_PKEY *key, const QByteArray &sha256, const QByteArray &signature)
{
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new(key, nullptr);
    const bool verified = context && EVP_PKEY_verify_init(context) == 1
                          && EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1
                          && EVP_PKEY_CTX_set_signature_md(context, EVP_sha256()) == 1
                          && EVP_PKEY_verify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
                                             size_t(signature.size()),
                                             reinterpret_cast<const unsigned char *>(sha256.constData()),
                                             size_t(sha256.size()))
                                 == 1;
    EVP_PKEY_CTX_free(context);
    return verified;
}

Fixture makeFixture()
{
    Fixture fixture;
    fixture.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t(2048));
    require(fixture.key != nullptr, "the fixture's key is made");
    unsigned char *der = nullptr;
    const int length = i2d_PUBKEY(fixture.key, &der);
    require(length > 0, "the fixture's public key is written");
    fixture.publicKeyDer = QByteArray(reinterpret_cast<const char *>(der), length);
    OPENSSL_free(der);
    for (int id = 1; id <= mostHashes; ++id) {
        const QByteArray sha256 =
            QCryptographicHash::hash("mensagem " + QByteArray::number(id), QCryptographicHash::Sha256);
        fixture.hashes.append({QString::number(id), sha256});
        fixture.signatures << keySignature(fixture.key, sha256);
    }
    return fixture;
}

Fixture &fixture()
{
    static Fixture made = makeFixture();
    return made;
}

// A reason someone reads: a Portuguese sentence, on lines of plain text.
void requireReason(const QString &text, const char *promise)
{
    require(!text.trimmed().isEmpty(), promise);
    for (const QChar c : text)
        require(c.category() != QChar::Other_Control, "a reason without control characters");
}

template <typename Value>
void requireFailure(const CloudResult<Value> &result, const char *promise)
{
    require(!result && result.cause() != CloudFailure::None, "a failure has a cause");
    requireReason(result.explanation(), promise);
}

// The input's parts.
struct Answer
{
    int call = 0;
    int ending = 0;
    int idsAsked = 1;
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return header.second;
        }
        return {};
    }
};

Answer answerOf(const uint8_t *data, size_t size)
{
    Answer answer;
    answer.call = data[0] & 3;
    answer.ending = (data[0] >> 2) & 3;
    answer.idsAsked = data[1] % mostHashes == 0 ? mostHashes : data[1] % mostHashes;
    answer.status = ((data[2] << 8) | data[3]) % 600;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4));
    const qsizetype blank = rest.indexOf("\n\n");
    const QByteArray head = blank < 0 ? QByteArray() : rest.left(blank);
    answer.body = blank < 0 ? rest : rest.mid(blank + 2);
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            answer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    for (int id = 1; id <= mostHashes; ++id)
        answer.body.replace("$" + QByteArray::number(id), fixture().signatures.at(id - 1).toBase64());
    return answer;
}

void checkSignatures(const Answer &answer)
{
    const QList<HashToSign> asked = fixture().hashes.mid(0, answer.idsAsked);
    QStringList ids;
    for (const HashToSign &hash : asked)
        ids << hash.id;
    const CloudResult<QHash<QString, QByteArray>> signatures = signaturesFrom(answer.body, ids);
    if (!signatures)
        return requireFailure(signatures, "a signature answer refused says why");
    require(signatures->size() == ids.size(), "as many signatures as ids asked");
    SignatureJudge judge(fixture().publicKeyDer);
    for (const HashToSign &hash : asked) {
        require(signatures->contains(hash.id), "every id asked is answered");
        const QByteArray signature = signatures->value(hash.id);
        const QString refusal = judge.refusal(hash.sha256, signature);
        const bool verified = opensslVerifies(fixture().key, hash.sha256, signature);
        if (refusal.isEmpty()) {
            require(signature.size() == 256, "a signature believed is the key's size");
            require(verified, "a signature believed verifies with OpenSSL");
        } else {
            require(!verified, "a signature OpenSSL verifies is believed");
            requireReason(refusal, "a signature refused says why");
        }
    }
}

void checkBody(const Answer &answer)
{
    switch (answer.call) {
    case 0: {
        const CloudResult<QByteArray> token = accessTokenFrom(answer.body);
        if (token)
            require(!token->isEmpty(), "a token read is not empty");
        else
            requireFailure(token, "an authorization answer refused says why");
        return;
    }
    case 1: {
        const CloudResult<QList<DiscoveredCertificate>> listed = certificatesFrom(answer.body);
        if (!listed)
            return requireFailure(listed, "a list of certificates refused says why");
        for (const DiscoveredCertificate &certificate : listed.value())
            require(!certificate.alias.isEmpty() && !certificate.certificate.isEmpty(),
                    "every certificate listed has an alias and bytes");
        return;
    }
    default:
        return checkSignatures(answer);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const Answer answer = answerOf(data, size);
    if (answer.body.size() > largestAnswer)
        return 0;  // cut and refused while it arrives, before any of this

    AnswerEnd end;
    end.status = answer.status;
    end.timedOut = answer.ending == 1;
    end.whole = answer.ending != 1 && answer.ending != 2;
    bool isNumber = false;
    const qint64 length = answer.header("Content-Length").toLongLong(&isNumber);
    end.declaredLength = isNumber && length >= 0 ? length : -1;
    end.received = answer.body.size();
    const bool success = answer.status >= 200 && answer.status <= 299;

    const std::optional<CloudResult<QByteArray>> cut = unfinishedAnswer(end, host, timeout);
    if (cut) {
        require(end.timedOut || (success && !end.whole), "only an answer cut short is refused as such");
        requireFailure(*cut, "an answer cut short says so");
        require(cut->cause() == CloudFailure::Network, "an answer cut short is the network's failure");
        require(cut->explanation().contains(host), "an answer cut short names its PSC");
        return 0;
    }
    require(!end.timedOut && (!success || end.whole), "an answer cut short is never read");
    if (success)
        checkBody(answer);
    else if (answer.status >= 400)
        requireReason(httpFailureText(answer.status, answer.header("Retry-After"), QStringLiteral("a assinatura")),
                      "an HTTP error says what it means");
    return 0;
}
