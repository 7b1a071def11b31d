#pragma once

#include <QByteArray>
#include <QIODevice>

#include <algorithm>

// Hands its bytes out once, front to back, at most `pieceSize` at a time, as a pipe does:
// it cannot seek back, and it counts how much of it has been taken.
class SequentialDevice : public QIODevice
{
public:
    explicit SequentialDevice(QByteArray bytes, qint64 pieceSize = 64 * 1024)
        : m_bytes(std::move(bytes))
        , m_pieceSize(pieceSize)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_handedOut + QIODevice::bytesAvailable(); }
    qint64 handedOut() const { return m_handedOut; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 size = std::min({maxSize, m_pieceSize, qint64(m_bytes.size()) - m_handedOut});
        std::copy_n(m_bytes.constData() + m_handedOut, size, data);
        m_handedOut += size;
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_pieceSize;
    qint64 m_handedOut = 0;
};
