#pragma once

#include <QString>
#include <QStringList>

// PKCS #12 files put together in-process from PEM files, in the order given, for layouts the
// openssl tool will not make: a key that is not its certificate's, several keys, a CA before
// the leaf, a certificate with a broken field. Each reports failure for the caller to QVERIFY.

struct Pkcs12Layout
{
    QStringList keyPems;   // private keys, each in a shrouded key bag
    QStringList certPems;  // certificates, in one encrypted safe ahead of the keys
    bool withMac = true;
    // When set, the MAC's iteration count is rewritten to this once the MAC is made with the
    // usual count: a file that claims a count no reader could wait for, made in no time.
    long claimedMacIterations = 0;
};

[[nodiscard]] bool assemblePkcs12(const QString &path, const QString &password, const Pkcs12Layout &layout);

// A copy of the self-signed certificate certPem, re-signed with keyPem, whose notAfter is the
// GeneralizedTime text given as it is, checked by nobody: "20261340000000Z" names a 13th month.
[[nodiscard]] bool writeCertificateWithNotAfter(const QString &certPem, const QString &keyPem,
                                                const QByteArray &generalizedTime, const QString &outputPem);
