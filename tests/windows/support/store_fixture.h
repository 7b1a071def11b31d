#pragma once

#include <QByteArray>
#include <QString>

// The current user's personal certificate store of a Wine prefix (or a Windows test machine),
// filled as a user's import fills it. Each returns what went wrong, or an empty text.
namespace StoreFixture {

// Removes every certificate of the personal store and the key containers they name.
QString emptyPersonalStore();

// Imports the PKCS #12 file as the import wizard does: its keys into the user's key
// containers, and its certificates, the authority's too, into the personal store.
QString importPkcs12(const QString &path, const QString &password);

// Adds a DER certificate alone, with no private key.
QString addCertificateAlone(const QString &path);

// Deletes the key container of the certificate with that SHA-1 thumbprint, leaving the
// certificate in the store, as a cleaned-up profile or a moved .pfx leaves it.
QString deleteKeyOf(const QByteArray &thumbprint);

} // namespace StoreFixture
