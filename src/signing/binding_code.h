#pragma once

#include <QString>

#include <stdexcept>

// The four texts the binding code is made from, as the user typed them.
struct BindingCodeRequest
{
    QString softwareHouseCnpj;
    QString taxpayerCnpj;
    QString certificatePath;
    QString certificatePassword;
};

struct BindingCodeResult
{
    // The binding code, or else the messages of the tool that tell why none came out.
    QString text;
    bool isBindingCode = false;
};

// A failure of the program's own work (the message file could not be written, no
// private place for the key could be made). Nothing was signed.
class BindingCodeError : public std::runtime_error
{
public:
    explicit BindingCodeError(const QString &message);
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The running program's directory, ending in a separator: out.txt is written there,
// and the tool and its configuration file are looked for there.
QString applicationDirectory();

// Signs the software house's CNPJ followed by the taxpayer's CNPJ with the private key of
// the PKCS #12 certificate, through the OpenSSL command-line tool, and returns the Base64
// signature. Writes out.txt into applicationDir and leaves it there. The unencrypted key
// lives only for the run, in a private directory outside applicationDir.
// Throws BindingCodeError when out.txt cannot be written; tool failures come back as text.
BindingCodeResult generateBindingCode(const BindingCodeRequest &request,
                                      const QString &applicationDir = applicationDirectory());
