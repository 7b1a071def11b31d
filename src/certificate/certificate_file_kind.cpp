#include "certificate/certificate_file_kind.h"

#include "certificate/certificate_bundle.h"
#include "certificate/certificate_file.h"
#include "certificate/openssl_handles.h"

#include <openssl/err.h>

namespace Certificates {

namespace {

// As the reader takes it: bytes after the structure are not looked at.
bool isPkcs12(const WipedBytes &bytes)
{
    const auto *cursor = reinterpret_cast<const unsigned char *>(bytes.data());
    const Pkcs12Handle pkcs12(d2i_PKCS12(nullptr, &cursor, long(bytes.size())));
    ERR_clear_error();
    return pkcs12 != nullptr;
}

} // namespace

CertificateFileLook lookAtCertificateFile(const QString &path)
{
    const CertificateFileContents file = readCertificateFile(path);
    CertificateFileLook look;
    if (file.cause != Core::FailureCause::None) {
        look.kind = CertificateFileKind::Unreadable;
        look.cause = file.cause;
        look.diagnostics = file.diagnostics;
        return look;
    }
    const QByteArray bytes = QByteArray::fromRawData(file.bytes.data(), file.bytes.size());
    if (bytes.isEmpty())
        look.kind = CertificateFileKind::Empty;
    else if (isPkcs12(file.bytes))
        look.kind = CertificateFileKind::Pkcs12;
    else if (holdsCertificatesOnly(bytes))
        look.kind = CertificateFileKind::CertificatesOnly;
    return look;
}

QString kindDescription(CertificateFileKind kind)
{
    switch (kind) {
    case CertificateFileKind::Empty:
        return QStringLiteral("O arquivo do certificado está vazio (0 bytes).");
    case CertificateFileKind::CertificatesOnly:
        return QStringLiteral("O arquivo tem só certificados públicos (X.509 ou PKCS #7), sem a chave privada: "
                              "para assinar, use o arquivo .pfx / .p12 (PKCS #12) do certificado, com a senha.");
    case CertificateFileKind::Unknown:
        return QStringLiteral("O arquivo escolhido não é um certificado X.509 (PEM ou DER: .cer, .crt, .pem, "
                              ".der), um PKCS #7 (.p7b) nem um PKCS #12 (p12 / pfx) válido.");
    case CertificateFileKind::Unreadable:
    case CertificateFileKind::Pkcs12:
        break;
    }
    return {};
}

} // namespace Certificates
