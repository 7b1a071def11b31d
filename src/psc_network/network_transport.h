#pragma once

#include "cloud/psc_transport.h"

#include <memory>

namespace Cloud {

// The calls to a PSC over QtNetwork: one QNetworkAccessManager on a thread of its own, so that
// whoever waits for an answer can give up at any time. TLS is always verified, against the
// system's authorities and the connection's; a redirect is followed only to the call's own
// scheme, host and port; the system's proxy settings are used; each call may take the
// connection's timeout in all, from connecting to its answer's last byte; only an answer that
// came whole is read, and one over largestAnswer is cut and refused.
class NetworkTransport : public PscTransport
{
public:
    explicit NetworkTransport(const PscConnection &connection);
    ~NetworkTransport() override;  // calls still on their way are aborted
    NetworkTransport(const NetworkTransport &) = delete;
    NetworkTransport &operator=(const NetworkTransport &) = delete;

    void send(PscCall call, std::function<void(CloudResult<QByteArray>)> done) override;

private:
    struct Worker;
    std::unique_ptr<Worker> m_worker;
};

} // namespace Cloud
