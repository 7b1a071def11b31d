#pragma once

// What the command line's tests share: the software house, its taxpayer, the certificate's
// password, and the certificates and lists made for them.

#include "certificate_factory.h"
#include "check_digits.h"
#include "file_bytes.h"

#include <QDir>
#include <QString>

inline const QString softwareHouse = QStringLiteral("12345678000195");
inline const QString taxpayer = QStringLiteral("11222333000181");
inline const QString password = QStringLiteral("Senha-Única 7");
inline const QString passwordVariable = QStringLiteral("GERADOR_VINCULACAO_SENHA");

// A certificate, password `password`, for the company with that CNPJ.
inline bool makeCompanyCertificate(const QString &dir, const QString &name, const QString &cnpj, CertificateKey &key,
                                   QString &pkcs12)
{
    key = makeCompanyCertificate(dir, name, cnpj);
    pkcs12 = QDir(dir).filePath(name + ".p12");
    return key.isValid() && makePkcs12(key, pkcs12, {password});
}

// A list of `rows` taxpayers in dir, each CNPJ with its right check digits: its path, or
// nothing when it could not be written.
inline QString writeTaxpayerList(const QString &dir, const QString &name, int rows)
{
    QByteArray text = "Razão Social;CNPJ do Contribuinte;Cidade\r\n";
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("Cliente %1;%2;São Paulo\r\n").arg(i).arg(withCheckDigits(QString::number(100000000000LL + i))).toUtf8();
    const QString path = QDir(dir).filePath(name);
    return writeFileBytes(path, text) ? path : QString();
}
