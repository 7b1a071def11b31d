#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Throw-away certificates for tests, made with the openssl tool at test time.
struct CertificateKey
{
    QString keyPem;   // the private key
    QString certPem;  // its self-signed certificate, for verifying signatures

    bool isValid() const { return !keyPem.isEmpty() && !certPem.isEmpty(); }
};

struct Pkcs12Options
{
    QString password;
    bool legacy = false;     // RC2-40 / 3DES, as older Windows and Java tools export
    bool unprotected = false;  // no encryption and no integrity check at all
};

// Each of these logs the tool's messages and reports failure through its result, for the
// caller to QVERIFY: a test whose fixture could not be made fails, the others go on.

// Runs the openssl tool with the arguments (no shell); nothing when it fails.
std::optional<QByteArray> runOpenssl(const QStringList &arguments, const QByteArray &input = {});

// An RSA key of the given size (or an EC key when bits is 0) with its certificate, in dir;
// an invalid key when the tool failed.
CertificateKey makeKey(const QString &dir, const QString &name, int bits);

// Packs key and certificate into a PKCS #12 file at path.
[[nodiscard]] bool makePkcs12(const CertificateKey &key, const QString &path, const Pkcs12Options &options,
                              const CertificateKey *caChain = nullptr);

// Copies the openssl.cfg the build places beside the program into dir.
[[nodiscard]] bool installShippedOpensslConfig(const QString &dir);
