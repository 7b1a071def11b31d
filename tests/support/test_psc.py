#!/usr/bin/env python3
"""A PSC for the tests: the cloud-signature REST interface over TLS on 127.0.0.1 (or --host, or
plain HTTP with --plain), holding one account with a software house's certificate and key made
at test time.

It speaks each PSC's variant (hashes in hex or Base64, certificates in PEM or Base64 DER, a
limit of hashes per call) and, with --hostile, answers in one of the ways a client must refuse.
Its port goes to standard output ("PORT n") once it listens. Every request is recorded, one
JSON line each, in --record (path, scope, number of hashes), never with a secret; and every
request received at all, whatever it asks, as {"path": "*", "method": ..., "target": ...}, so
that a server that must receive nothing can show it did not.

With --redirect STATUS, the requests whose path ends with --redirect-on are answered with that
redirect to --redirect-to followed by the same path ("same": this server, under /desvio).

Signatures are computed here with the key's numbers (read once with the openssl tool), so
that PKCS #1 v1.5 and PSS can both be made without any Python package beyond the standard
library.
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import secrets
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

SHA256_OID = "2.16.840.1.101.3.4.2.1"
SHA256_DIGEST_INFO = bytes.fromhex("3031300d060960864801650304020105000420")


class RsaKey:
    """The numbers of an RSA private key, for signing by hand."""

    def __init__(self, pem_path):
        text = subprocess.run(["openssl", "rsa", "-in", pem_path, "-noout", "-text"], check=True,
                              capture_output=True, text=True).stdout
        self.n = self._number(text, "modulus")
        # The Chinese remainder theorem's numbers: four times faster than the private exponent.
        self.p = self._number(text, "prime1")
        self.q = self._number(text, "prime2")
        self.dp = self._number(text, "exponent1")
        self.dq = self._number(text, "exponent2")
        self.q_inverse = self._number(text, "coefficient")
        self.size = (self.n.bit_length() + 7) // 8

    @staticmethod
    def _number(text, name):
        match = re.search(name + r":\s*\n((?:\s+[0-9a-f:]+\n)+)", text)
        return int(re.sub(r"[\s:]", "", match.group(1)), 16)

    def _raw(self, block):
        m = int.from_bytes(block, "big")
        m1 = pow(m % self.p, self.dp, self.p)
        m2 = pow(m % self.q, self.dq, self.q)
        h = (self.q_inverse * (m1 - m2)) % self.p
        return (m2 + h * self.q).to_bytes(self.size, "big")

    def pkcs1(self, digest):
        info = SHA256_DIGEST_INFO + digest
        return self._raw(b"\x00\x01" + b"\xff" * (self.size - len(info) - 3) + b"\x00" + info)

    def pss(self, digest):
        em_bits = self.n.bit_length() - 1
        em_len = (em_bits + 7) // 8
        salt = secrets.token_bytes(32)
        h = hashlib.sha256(b"\x00" * 8 + digest + salt).digest()
        db = b"\x00" * (em_len - len(salt) - len(h) - 2) + b"\x01" + salt
        mask = b""
        counter = 0
        while len(mask) < len(db):
            mask += hashlib.sha256(h + counter.to_bytes(4, "big")).digest()
            counter += 1
        masked = bytearray(a ^ b for a, b in zip(db, mask))
        masked[0] &= 0xFF >> (8 * em_len - em_bits)
        return self._raw(bytes(masked) + h + b"\xbc")


def der_of(pem_path):
    return subprocess.run(["openssl", "x509", "-in", pem_path, "-outform", "DER"], check=True,
                          capture_output=True).stdout


def cms_of(key_path, certificate_path, digest):
    return subprocess.run(["openssl", "cms", "-sign", "-binary", "-nodetach", "-outform", "DER",
                           "-signer", certificate_path, "-inkey", key_path],
                          input=digest, check=True, capture_output=True).stdout


class Psc:
    def __init__(self, options):
        self.options = options
        self.key = RsaKey(options.key)
        self.other_key = RsaKey(options.other_key) if options.other_key else None
        self.tokens = {}
        self.signature_calls = 0
        self.lock = threading.Lock()
        self.certificates = [(options.alias, options.certificate)]
        for extra in options.extra_certificate or []:
            alias, path = extra.split("=", 1)
            self.certificates.append((alias, path))

    def record(self, entry):
        if not self.options.record:
            return
        with self.lock, open(self.options.record, "a", encoding="utf-8") as file:
            file.write(json.dumps(entry) + "\n")

    def certificate_text(self, path):
        if self.options.certificate_format == "pem":
            with open(path, encoding="ascii") as file:
                return file.read()
        return base64.b64encode(der_of(path)).decode("ascii")

    def decoded_hash(self, text):
        if self.options.hash == "hex":
            if not re.fullmatch(r"[0-9a-fA-F]{64}", text or ""):
                return None
            return bytes.fromhex(text)
        try:
            value = base64.b64decode(text or "", validate=True)
        except ValueError:
            return None
        return value if len(value) == 32 else None

    def signature_of(self, digest):
        hostile = self.options.hostile
        if hostile == "other-key":
            return self.other_key.pkcs1(digest)
        if hostile == "pss":
            return self.key.pss(digest)
        if hostile == "cms":
            return cms_of(self.options.key, self.options.certificate, digest)
        return self.key.pkcs1(digest)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    psc = None  # set before serving

    def log_message(self, *arguments):
        pass  # nothing of a request on the terminal

    def answer(self, status, body, headers=None):
        data = body if isinstance(body, bytes) else json.dumps(body).encode("utf-8")
        delivery = self.psc.options.delivery
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        if delivery == "many-headers":
            for number in range(150):
                self.send_header("X-Campo-%d" % number, "valor")
        if delivery == "cut-chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(data)))
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.deliver(data)

    def deliver(self, data):
        """The body as --delivery says: whole, a byte a second, or half of it and then
        nothing more (the connection kept open, or closed)."""
        delivery = self.psc.options.delivery
        half = data[:len(data) // 2]
        if delivery == "trickle":
            for byte in data:
                self.wfile.write(bytes([byte]))
                time.sleep(1)
        elif delivery == "cut-stall":
            self.wfile.write(half)
            time.sleep(3600)
        elif delivery == "cut-chunked":
            self.wfile.write(b"%x\r\n%s\r\n" % (len(half), half))  # never the last, empty chunk
            time.sleep(3600)
        elif delivery == "cut-close":
            self.wfile.write(half)
            self.close_connection = True
        else:
            self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length)

    def hang_if_asked(self):
        if self.psc.options.hostile == "never":
            time.sleep(3600)
            return True
        return False

    def token_of_request(self):
        header = self.headers.get("Authorization", "")
        token = header[len("Bearer "):] if header.startswith("Bearer ") else ""
        return self.psc.tokens.get(token)

    def received(self):
        self.psc.record({"path": "*", "method": self.command, "target": self.path})

    def do_POST(self):
        path = urllib.parse.urlparse(self.path).path
        self.received()
        if self.hang_if_asked() or self.redirected():
            return
        if path.endswith("/v0/oauth/pwd_authorize"):
            return self.authorize()
        if path.endswith("/v0/oauth/signature"):
            return self.sign()
        self.answer(404, {"error": "not_found"})

    def do_GET(self):
        path = urllib.parse.urlparse(self.path).path
        self.received()
        if self.hang_if_asked() or self.redirected():
            return
        if path.endswith("/v0/oauth/certificate-discovery"):
            return self.discover()
        self.answer(404, {"error": "not_found"})

    def redirected(self):
        """Answers with the redirect asked for, when this request is the one to redirect."""
        options = self.psc.options
        path = urllib.parse.urlparse(self.path).path
        if not options.redirect or not path.endswith(options.redirect_on) or path.startswith("/desvio"):
            return False
        self.body()  # read, as a server does before answering
        base = options.redirect_to
        if base == "same":
            base = "https://%s:%d/desvio" % (options.host, self.server.server_address[1])
        self.answer(options.redirect, {}, {"Location": base + self.path})
        return True

    def authorize(self):
        options = self.psc.options
        raw = self.body().decode("utf-8")
        fields = urllib.parse.parse_qs(raw, keep_blank_values=True)
        field = lambda name: (fields.get(name) or [""])[0]
        self.psc.record({"path": "pwd_authorize", "scope": field("scope"), "lifetime": field("lifetime")})
        if options.hostile == "redirect-http":
            port = self.server.server_address[1]
            return self.answer(307, {}, {"Location": "http://127.0.0.1:%d/v0/oauth/pwd_authorize" % port})
        if options.hostile == "echo":
            # A PSC that quotes the request it refuses, secrets and all.
            return self.answer(400, {"error": "invalid_request", "error_description": "pedido recebido: " + raw,
                                     "message": "senha=" + field("password") + " segredo=" + field("client_secret")})
        if options.hostile == "control-words":
            return self.answer(400, {"error": "invalid_request",
                                     "error_description": "recusado\r\nConfere: c\u00f3digo falso\x1b[2J\x07"
                                                          + "x" * 5000})
        if field("grant_type") != "password" or field("scope") not in ("single_signature", "signature_session"):
            return self.answer(400, {"error": "invalid_request"})
        if (field("client_id"), field("client_secret")) != (options.client_id, options.client_secret):
            return self.answer(401, {"error": "invalid_client"})
        if field("username") != options.user or field("password") != options.code:
            return self.answer(401, {"error": "invalid_grant", "error_description": "OTP invalido"})
        token = options.token or secrets.token_urlsafe(24)
        if options.hostile == "token-crlf":
            token += "\r\nX-Injetado: sim"
        self.psc.tokens[token] = field("scope")
        self.answer(200, {"access_token": token, "token_type": "Bearer", "expires_in": int(field("lifetime") or 0)})

    def discover(self):
        self.psc.record({"path": "certificate-discovery"})
        if self.psc.options.hostile == "echo-token":
            return self.answer(401, {"error": "invalid_token",
                                     "error_description": "Authorization: " + self.headers.get("Authorization", "")})
        if self.token_of_request() is None:
            return self.answer(401, {"error": "invalid_token"})
        hostile_alias = self.psc.options.hostile == "alias-control"
        alias_shown = lambda alias: alias + "\r\nConfere\x1b[31m" if hostile_alias else alias
        self.answer(200, {"certificates": [{"alias": alias_shown(alias),
                                            "certificate": self.psc.certificate_text(path)}
                                           for alias, path in self.psc.certificates]})

    def sign(self):
        options = self.psc.options
        request = json.loads(self.body() or b"{}")
        hashes = request.get("hashes") or []
        self.psc.record({"path": "signature", "hashes": len(hashes)})
        if self.token_of_request() is None:
            return self.answer(401, {"error": "invalid_token"})
        with self.psc.lock:
            self.psc.signature_calls += 1
            calls = self.psc.signature_calls
        if options.hostile == "expire" and calls > options.expire_after:
            return self.answer(401, {"error": "invalid_token", "error_description": "token expirado"})
        if options.hostile and options.hostile.startswith("status-"):
            status = int(options.hostile[len("status-"):])
            return self.answer(status, {"error": "refused"}, {"Retry-After": "120"} if status == 429 else {})
        if len(hashes) > options.limit:
            return self.answer(400, {"error": "too_many_hashes"})
        signatures = []
        for item in hashes:
            digest = self.psc.decoded_hash(item.get("hash"))
            if (digest is None or item.get("hash_algorithm") != SHA256_OID
                    or item.get("signature_format") != "RAW" or item.get("alias") != options.alias):
                return self.answer(400, {"error": "invalid_hash"})
            if options.signed_digest == "other":
                digest = hashlib.sha256(digest).digest()  # the SHA-256 of another message
            signature = self.psc.signature_of(digest)
            signatures.append({"id": item.get("id"), "raw_signature": base64.b64encode(signature).decode("ascii")})
        if options.hostile == "swap-ids" and len(signatures) >= 2:
            signatures[0]["id"], signatures[1]["id"] = signatures[1]["id"], signatures[0]["id"]
        if options.hostile == "missing-id":
            del signatures[-1]["id"]
        if options.hostile == "fewer":
            del signatures[-1]
        if options.hostile == "repeated-id" and len(signatures) >= 2:
            signatures[1]["id"] = signatures[0]["id"]
        if options.hostile == "long-id":
            signatures[0]["id"] = "9" * 100000
        if options.hostile == "huge":
            return self.answer(200, {"signatures": signatures, "padding": "x" * (2 * 1024 * 1024)})
        if options.hostile == "broken-json":
            return self.answer(200, json.dumps({"signatures": signatures}).encode("utf-8")[:-7])
        self.answer(200, {"signatures": signatures})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that refuses our TLS certificate is one of the cases tested


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--plain", action="store_true", help="plain HTTP, no TLS")
    parser.add_argument("--tls-certificate")
    parser.add_argument("--tls-key")
    parser.add_argument("--key", required=True, help="the account certificate's private key (PEM)")
    parser.add_argument("--certificate", required=True, help="the account's certificate (PEM)")
    parser.add_argument("--alias", default="certificado-empresa")
    parser.add_argument("--extra-certificate", action="append", help="ALIAS=PEM, another certificate of the account")
    parser.add_argument("--other-key", help="the key of --hostile other-key (PEM)")
    parser.add_argument("--hash", choices=["hex", "base64"], default="hex")
    parser.add_argument("--certificate-format", choices=["pem", "der"], default="pem")
    parser.add_argument("--limit", type=int, default=1000)
    parser.add_argument("--client-id", required=True)
    # The secrets come in the environment, never in an argument anyone can read.
    parser.add_argument("--client-secret", default=os.environ.get("TEST_PSC_CLIENT_SECRET", ""))
    parser.add_argument("--user", required=True)
    parser.add_argument("--code", default=os.environ.get("TEST_PSC_CODE", ""), help="the one-time code expected")
    # The token it hands out, when a test looks for it where it must not be; random unless given.
    parser.add_argument("--token", default=os.environ.get("TEST_PSC_TOKEN", ""))
    parser.add_argument("--hostile", default="")
    parser.add_argument("--redirect", type=int, help="the status of the redirect answered")
    parser.add_argument("--redirect-on", default="pwd_authorize", help="the end of the paths redirected")
    parser.add_argument("--redirect-to", default="same", help="where to: a base address, or same")
    parser.add_argument("--expire-after", type=int, default=1)
    parser.add_argument("--record")
    # How every answer's body goes out: whole (by default), a byte a second, half of it and
    # then silence (with its Content-Length, or chunked without the last chunk), half of it
    # and the connection closed; or whole after 150 header lines.
    parser.add_argument("--delivery", default="",
                        choices=["", "trickle", "cut-stall", "cut-chunked", "cut-close", "many-headers"])
    # Which digest each signature is made over: the one sent, or another message's.
    parser.add_argument("--signed-digest", choices=["sent", "other"], default="sent")
    options = parser.parse_args()

    Handler.psc = Psc(options)
    server = Server((options.host, 0), Handler)
    if not options.plain:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(options.tls_certificate, options.tls_key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    sys.stdout.write("PORT %d\n" % server.server_address[1])
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
