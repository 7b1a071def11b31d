#pragma once

#include <QByteArray>

namespace Certificates {

// Bytes that are overwritten when they go: a password, a file that holds a private key.
// They are never handed out as a QByteArray, so no shared copy outlives the wiping.
class WipedBytes
{
public:
    WipedBytes() = default;
    explicit WipedBytes(QByteArray &&bytes);
    WipedBytes(WipedBytes &&other) noexcept;
    WipedBytes &operator=(WipedBytes &&other) noexcept;
    WipedBytes(const WipedBytes &) = delete;
    WipedBytes &operator=(const WipedBytes &) = delete;
    ~WipedBytes();

    const char *data() const { return m_bytes.constData(); }
    int size() const { return int(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.isEmpty(); }

private:
    void wipe();

    QByteArray m_bytes;
};

} // namespace Certificates
