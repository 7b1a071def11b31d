#pragma once

#include "core/result.h"
#include "windows_store/store_certificate.h"
#include "windows_store/store_failure.h"

#include <QByteArray>

#include <memory>

namespace WindowsStore {

struct KeyOptions
{
    // Windows' old software providers refuse SHA-256 until the same key container is opened
    // with the AES provider, which is done before giving up; false only to show that refusal.
    bool reopenWithAesProvider = true;
    // The window the middleware's PIN dialog is to belong to; none on the command line.
    quintptr parentWindow = 0;
};

// The private key of a certificate of the store, acquired once and kept while this lives: a
// token's middleware asks for its PIN (in its own dialog, never in silent mode) at most once
// for all the signatures. A refused PIN is reported, never tried again. Nothing of the key
// leaves Windows: no PIN or password of ours reaches it.
class StoreKey
{
public:
    using Opening = Core::Result<std::unique_ptr<StoreKey>, StoreFailure>;
    using Signature = Core::Result<QByteArray, StoreFailure>;

    // The certificate whose SHA-1 thumbprint is given, and its key, with SHA-256 at hand.
    static Opening open(const QByteArray &thumbprint, const KeyOptions &options = {});
    ~StoreKey();
    StoreKey(const StoreKey &) = delete;
    StoreKey &operator=(const StoreKey &) = delete;

    const StoreCertificate &certificate() const;
    // True for a CNG key; false for a CryptoAPI one.
    bool isCngKey() const;
    // How the key was reached, for the diagnostics: provider, and the AES reopen if made.
    QString keyRoute() const;

    // RSA PKCS #1 v1.5 over SHA-256 of message, in the usual big-endian order. One thread at a
    // time.
    Signature sign(const QByteArray &message);

    struct Handles;

private:
    explicit StoreKey(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> d;
};

// A signature by a CNG key (an NCRYPT_KEY_HANDLE), the SHA-256 digest made here: what
// StoreKey does with a CNG key, for a key that did not come from the store.
StoreKey::Signature signWithCngKey(quintptr keyHandle, const QByteArray &message);

} // namespace WindowsStore
