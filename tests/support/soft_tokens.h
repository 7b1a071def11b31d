#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// SoftHSM tokens of the test's own, in a temporary folder that SOFTHSM2_CONF names to the
// whole process and to the processes it starts. PINs reach the token maker through its
// environment only. Each helper reports failure for the caller to QVERIFY.
class SoftTokens
{
public:
    SoftTokens();  // sets SOFTHSM2_CONF

    bool isValid() const { return m_valid; }
    QString configPath() const;
    static QString modulePath();  // SoftHSM's module

    // A new token; its serial, or empty when it could not be made.
    QString addToken(const QString &label, const QString &userPin);

    // The RSA key in keyPem, as a private, sensitive key with CKA_ID id.
    [[nodiscard]] bool addKey(const QString &tokenLabel, const QString &userPin, const QString &keyPem,
                              const QByteArray &id, bool alwaysAuthenticate = false);

    // The certificate in certPem, written with pkcs11-tool as a public object.
    [[nodiscard]] bool addCertificate(const QString &tokenLabel, const QString &certPem, const QByteArray &id,
                                      const QString &label);

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Sets up the fake module (fake_pkcs11_module.cpp) with settings ("flags=locked", "pin=...",
// "key=KEY.pem", "certificate=CERT.der", ...), in a file in dir that GV_FAKE_TOKEN_CONFIG then
// names to this process and those it starts. Returns the file the module logs its calls to
// (logins, logouts, closed sessions, finalisation); empty when nothing could be written.
QString configureFakeToken(const QString &dir, const QStringList &settings);

// A call of the fake module that never answers until released (the fake's "hang" settings),
// with its files in dir.
class HangingFakeCall
{
public:
    HangingFakeCall(const QString &dir, const QString &call);  // "C_GetSlotList", "C_Sign", ...

    // For configureFakeToken; without release, the call hangs for ever.
    QStringList settings(bool releasable = true) const;
    // Whether the call has begun to hang (and not yet gone on).
    bool hasStarted() const;
    // Lets the call go on, and waits until it has: true when it did.
    [[nodiscard]] bool release() const;

private:
    QString m_call;
    QString m_started;
    QString m_release;
};
