#include "certificate/wiped_bytes.h"

#include <openssl/crypto.h>

#include <utility>

namespace Certificates {

WipedBytes::WipedBytes(QByteArray &&bytes)
    : m_bytes(std::move(bytes))
{
    // A shared array would be copied by data() below and the original left as it was.
    m_bytes.detach();
}

WipedBytes::WipedBytes(WipedBytes &&other) noexcept
    : m_bytes(std::exchange(other.m_bytes, QByteArray()))
{
}

WipedBytes &WipedBytes::operator=(WipedBytes &&other) noexcept
{
    if (this != &other) {
        wipe();
        m_bytes = std::exchange(other.m_bytes, QByteArray());
    }
    return *this;
}

WipedBytes::~WipedBytes()
{
    wipe();
}

void WipedBytes::wipe()
{
    if (!m_bytes.isEmpty())
        OPENSSL_cleanse(m_bytes.data(), size_t(m_bytes.size()));
    m_bytes.clear();
}

} // namespace Certificates
