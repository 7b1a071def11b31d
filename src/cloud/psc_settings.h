#pragma once

#include "cloud/cloud_failure.h"

#include <QList>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

namespace Cloud {

// How a PSC writes the SHA-256 it signs in a signature request.
enum class HashEncoding { Hex, Base64 };

// One section of the PSC file: the PSC an account is kept at, and how to speak to it.
struct PscSettings
{
    QString name;       // the section, as "nuvem:NOME" names it
    QString filePath;   // the file it was read from
    QUrl base;          // endereco: https only; the interface's paths go after it
    QString clientId;
    QString clientSecret;  // never said nor written anywhere
    HashEncoding hashEncoding = HashEncoding::Hex;
    int hashesPerCall = 1;
    QString account;    // usuario: the account's CPF or CNPJ; empty for the software house's CNPJ
    // ac: authorities trusted for this PSC beside the system's, read from their PEM file;
    // each certificate in DER.
    QList<QByteArray> authorities;
    std::chrono::seconds timeout{60};  // tempo_limite: how long one call may take in all
    // Said before anything else when not empty: the file can be read by other users.
    QString warning;
};

// The PSC file a run reads when none is named: psc.ini in the folder of the window's settings.
QString defaultPscFilePath();

// The sections of the PSC file at path, in the file's order; none when it cannot be read.
QStringList pscSectionNames(const QString &path);

// The section `name` of the PSC file at path, every key checked; a failure (Settings) says
// what is wrong and where, and names the sections there are when `name` is not one of them.
CloudResult<PscSettings> readPscSettings(const QString &path, const QString &name);

} // namespace Cloud
