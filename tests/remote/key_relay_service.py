#!/usr/bin/python3
"""The token-management service as the tray program meets it, for tests: on loopback only.

It makes a PKI of its own at start, serves SOAP over http and over https with several server
certificates, serves the issuer certificates that those point at, and runs an HTTP proxy that asks
for a password. It answers as a test has scripted it and records every request it receives.

A test drives it through a line protocol on the port in ZORV_KEY_RELAY_PORT: tab-separated fields,
answered by "0" and the results, or "1" and a message. Texts that may hold anything travel as
hexadecimal. See tests/remote/key_relay_service.h for the verbs.
"""

import base64
import datetime
import http.server
import select
import socket
import socketserver
import ssl
import sys
import tempfile
import threading
import urllib.parse
import xml.etree.ElementTree as ElementTree
import zlib

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import AuthorityInformationAccessOID, NameOID

LOOPBACK = "127.0.0.1"
LOOPBACK_NAMES = {LOOPBACK, "localhost"}
ENVELOPE = "http://schemas.xmlsoap.org/soap/envelope/"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
PROXY_CREDENTIALS = "Basic " + base64.b64encode(b"ann:secret").decode()
STATUS_FLAGS = ["IsUnBlock", "IsBlock", "IsCSR", "IsInitialize", "IsChangeSOPIN", "IsPushNotice",
                "IsMenuLink", "isInformation", "isEnroll"]


# --- The PKI -------------------------------------------------------------------------------------

class Authority:
    """A key and its certificate; without an issuer it signs itself."""

    def __init__(self, name, issuer=None, dns_names=(), ca_issuers_url=None):
        self.key = ec.generate_private_key(ec.SECP256R1())
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
        signer = issuer or self
        now = datetime.datetime.now(datetime.timezone.utc)
        builder = (x509.CertificateBuilder()
                   .subject_name(subject)
                   .issuer_name(issuer.certificate.subject if issuer else subject)
                   .public_key(self.key.public_key())
                   .serial_number(x509.random_serial_number())
                   .not_valid_before(now - datetime.timedelta(hours=1))
                   .not_valid_after(now + datetime.timedelta(days=2))
                   .add_extension(x509.BasicConstraints(ca=not dns_names, path_length=None),
                                  critical=True))
        if dns_names:
            builder = builder.add_extension(
                x509.SubjectAlternativeName([x509.DNSName(name) for name in dns_names]),
                critical=False)
        if ca_issuers_url:
            builder = builder.add_extension(x509.AuthorityInformationAccess([
                x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS,
                                       x509.UniformResourceIdentifier(ca_issuers_url))]),
                critical=False)
        self.certificate = builder.sign(signer.key, hashes.SHA256())

    def der(self):
        return self.certificate.public_bytes(serialization.Encoding.DER)

    def pem(self):
        return self.certificate.public_bytes(serialization.Encoding.PEM)

    def tls_context(self):
        """Sends this certificate alone, so that the client must fetch its issuer."""
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with tempfile.NamedTemporaryFile() as chain:
            chain.write(self.pem())
            chain.write(self.key.private_bytes(serialization.Encoding.PEM,
                                               serialization.PrivateFormat.PKCS8,
                                               serialization.NoEncryption()))
            chain.flush()
            context.load_cert_chain(chain.name)
        return context


# --- What the service says -----------------------------------------------------------------------

def seal(key, data):
    """Two-key triple DES in ECB mode."""
    encryptor = Cipher(algorithms.TripleDES(key), modes.ECB()).encryptor()
    return encryptor.update(data) + encryptor.finalize()


def unseal(key, data):
    decryptor = Cipher(algorithms.TripleDES(key), modes.ECB()).decryptor()
    return decryptor.update(data) + decryptor.finalize()


def padded(data):
    count = 8 - len(data) % 8
    return data + bytes([count]) * count


def read_unblock_request(key, text):
    """The serial number and digits of a challenge; raises ValueError unless it is well made."""
    blocks = base64.b64decode(text, validate=True)
    if not blocks or len(blocks) % 8:
        raise ValueError("not whole blocks")
    plain = unseal(key, blocks)
    count = plain[-1]
    if not 1 <= count <= 8 or plain[-count:] != bytes([count]) * count:
        raise ValueError("bad padding")
    body = plain[:-count]
    serial, separator, digits, check = body[:-15], body[-15:-14], body[-14:-4], body[-4:]
    if separator != b"#" or not digits.isdigit() or len(digits) != 10:
        raise ValueError("no digits")
    if int.from_bytes(check, "little") != zlib.crc32(body[:-4]) ^ 0xFFFFFFFF:
        raise ValueError("bad checksum")
    return serial.decode("latin-1"), digits.decode()


def unblock_code(key, so_pin):
    inner = base64.b64encode(seal(key, padded(so_pin.encode()))) + b"#"
    inner += b"0" * (-len(inner) % 8)
    return base64.b64encode(seal(key, inner)).decode()


def envelope(namespace, body):
    return (f'<?xml version="1.0" encoding="UTF-8"?>'
            f'<SOAP-ENV:Envelope xmlns:SOAP-ENV="{ENVELOPE}" xmlns:ns1="{namespace}">'
            f'<SOAP-ENV:Body>{body}</SOAP-ENV:Body></SOAP-ENV:Envelope>')


FAULT = ('<SOAP-ENV:Fault><faultcode>SOAP-ENV:Server</faultcode>'
         '<faultstring>refused</faultstring></SOAP-ENV:Fault>')


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Service:
    """The script, the records, and the listeners' ports."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []
        self.connections = {}
        self.ports = {}
        self.key = None
        self.statuses = {"*": set()}  # by token serial
        self.unblock = ("fault", "")
        self.release = threading.Event()
        self.release.set()

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def count_connection(self, listener):
        with self.lock:
            self.connections[listener] = self.connections.get(listener, 0) + 1

    def answer(self, body):
        """The HTTP status and XML answer to a SOAP request, and what it recorded of it."""
        try:
            root = ElementTree.fromstring(body)
            request = root.find(f"{{{ENVELOPE}}}Body")[0]
        except (ElementTree.ParseError, IndexError, TypeError):
            return 400, "", {"operation": "", "fields": []}
        namespace, _, operation = request.tag[1:].partition("}")
        fields = [(child.tag, "(nil)" if child.get(f"{{{XSI}}}nil") == "true" else child.text or "")
                  for child in request]
        entry = {"operation": operation, "namespace": namespace, "fields": fields}
        values = dict(fields)
        if operation == "getStatusMethod":
            with self.lock:
                flags = self.statuses.get(values.get("tokenSN"), self.statuses["*"])
            items = "".join(f"<{flag}>{str(flag in flags).lower()}</{flag}>" for flag in STATUS_FLAGS)
            serial = escape(values.get("tokenSN", ""))
            return 200, envelope(namespace, f"<ns1:getStatusMethodResponse><return><TokenSN>{serial}"
                                            f"</TokenSN>{items}</return></ns1:getStatusMethodResponse>"), entry
        if operation == "setStatusMethod":
            return 200, envelope(namespace, "<ns1:setStatusMethodResponse><return>true</return>"
                                            "</ns1:setStatusMethodResponse>"), entry
        if operation == "getUnblockCodeMethod":
            return self.answer_unblock(namespace, values, entry)
        return 500, envelope(namespace, FAULT), entry

    def answer_unblock(self, namespace, values, entry):
        try:
            serial, digits = read_unblock_request(self.key, values.get("rand", ""))
            entry["fields"] += [("rand.serial", serial), ("rand.digits", digits)]
            if serial != values.get("tokenSN"):
                raise ValueError("another serial number")
        except (ValueError, TypeError) as error:
            entry["fields"].append(("rand.error", str(error)))
            return 500, envelope(namespace, FAULT), entry
        mode, value = self.unblock
        answers = {
            "pin": lambda: f"<return>{unblock_code(self.key, value)}</return>",
            "raw": lambda: f"<return>{escape(value)}</return>",
            "none": lambda: "",
        }
        if mode not in answers:
            return 500, envelope(namespace, FAULT), entry
        return 200, envelope(namespace, f"<ns1:getUnblockCodeMethodResponse>{answers[mode]()}"
                                        f"</ns1:getUnblockCodeMethodResponse>"), entry


SERVICE = Service()


# --- HTTP ----------------------------------------------------------------------------------------

class Listener(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, name, handler, tls=None):
        super().__init__((LOOPBACK, 0), handler)
        self.name = name
        self.tls = tls
        SERVICE.ports[name] = self.server_address[1]
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def finish_request(self, request, client_address):
        SERVICE.count_connection(self.name)
        request.settimeout(60)
        if not self.tls:
            self.RequestHandlerClass(request, client_address, self)
            return
        try:
            secure = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # The client refused us: what a test wants to see.
        with secure:
            self.RequestHandlerClass(secure, client_address, self)


class ServiceHandler(http.server.BaseHTTPRequestHandler):
    """The SOAP endpoint at any path, and the issuer certificates by name."""

    protocol_version = "HTTP/1.1"
    files = {}

    def log_message(self, *_):
        pass

    def body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            data = b""
            while size := int(self.rfile.readline().split(b";")[0], 16):
                data += self.rfile.read(size)
                self.rfile.readline()
            self.rfile.readline()
            return data
        return self.rfile.read(int(self.headers.get("Content-Length", 0)))

    def reply(self, status, body, content_type):
        data = body if isinstance(body, bytes) else body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.close_connection = True

    def record(self, body, **details):
        SERVICE.record({"listener": self.server.name, "method": self.command, "target": self.path,
                        "headers": dict(self.headers), "body": body, **details})

    def do_GET(self):
        self.record(b"", operation="", fields=[])
        content = self.files.get(self.path)
        if content is None:
            self.reply(404, "not here", "text/plain")
        else:
            self.reply(200, content, "application/pkix-cert")

    def do_POST(self):
        body = self.body()
        status, answer, entry = SERVICE.answer(body)
        self.record(body, **entry)
        if entry.get("operation") == "getUnblockCodeMethod":
            SERVICE.release.wait()
        self.reply(status, answer, "text/xml; charset=utf-8")


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    """An office proxy: CONNECT for https, whole URLs for http, and only to loopback."""

    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def refuse(self, status, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def admitted(self):
        authorized = self.headers.get("Proxy-Authorization") == PROXY_CREDENTIALS
        SERVICE.record({"listener": "proxy", "method": self.command, "target": self.path,
                        "headers": dict(self.headers), "body": b"", "operation": "",
                        "fields": [("authorized", str(authorized).lower())]})
        if not authorized:
            self.refuse(407, [("Proxy-Authenticate", 'Basic realm="office"')])
        return authorized

    def do_CONNECT(self):
        if not self.admitted():
            return
        host, _, port = self.path.rpartition(":")
        if host not in LOOPBACK_NAMES:
            self.refuse(403)
            return
        with socket.create_connection((LOOPBACK, int(port))) as upstream:
            self.send_response(200, "Connection established")
            self.end_headers()
            self.close_connection = True
            pump(self.connection, upstream)

    def forward(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if not self.admitted():
            return
        url = urllib.parse.urlsplit(self.path)
        if url.hostname not in LOOPBACK_NAMES:
            self.refuse(403)
            return
        lines = [f"{self.command} {url.path or '/'}{'?' + url.query if url.query else ''} HTTP/1.1"]
        lines += [f"{name}: {value}" for name, value in self.headers.items()
                  if not name.lower().startswith("proxy-") and name.lower() != "connection"]
        lines += ["Connection: close", "", ""]
        with socket.create_connection((LOOPBACK, url.port or 80)) as upstream:
            upstream.sendall("\r\n".join(lines).encode() + body)
            while data := upstream.recv(65536):
                self.wfile.write(data)
        self.close_connection = True

    do_GET = do_POST = forward


def pump(one, other):
    sockets = [one, other]
    while True:
        readable, _, _ = select.select(sockets, [], [], 60)
        if not readable:
            return
        for source in readable:
            try:
                data = source.recv(65536)
                if not data:
                    return
                (other if source is one else one).sendall(data)
            except OSError:
                return  # Either end may drop the tunnel at any time.


# --- The test's line ----------------------------------------------------------------------------

def hexed(value):
    return (value if isinstance(value, bytes) else str(value).encode()).hex()


class ControlHandler(socketserver.StreamRequestHandler):
    """One verb a line; see tests/remote/key_relay_service.h."""

    def handle(self):
        for line in self.rfile:
            verb, *arguments = line.decode().rstrip("\n").split("\t")
            try:
                results = getattr(self, "verb_" + verb.replace("-", "_"))(*arguments)
                answer = ["0", *results]
            except Exception as error:  # The test sees the reason.
                answer = ["1", f"{verb}: {error!r}"]
            self.wfile.write(("\t".join(answer) + "\n").encode())

    @staticmethod
    def verb_port(name):
        return [str(SERVICE.ports[name])]

    @staticmethod
    def verb_certificate(name):
        return [hexed(AUTHORITIES[name].pem())]

    @staticmethod
    def verb_key(key):
        SERVICE.key = bytes.fromhex(key)
        return []

    @staticmethod
    def verb_status(serial, flags):
        with SERVICE.lock:
            SERVICE.statuses[bytes.fromhex(serial).decode("latin-1") if serial != "*" else "*"] = (
                set(flags.split(",")) - {""})
        return []

    @staticmethod
    def verb_unblock(mode, value, hold):
        SERVICE.unblock = (mode, bytes.fromhex(value).decode())
        SERVICE.release.clear() if hold == "1" else SERVICE.release.set()
        return []

    @staticmethod
    def verb_release():
        SERVICE.release.set()
        return []

    @staticmethod
    def verb_connections(name):
        with SERVICE.lock:
            return [str(SERVICE.connections.get(name, 0))]

    @staticmethod
    def verb_requests():
        """Per request: listener, method, target, operation, namespace, body, then name and value
        of each member, all but the count in hexadecimal."""
        with SERVICE.lock:
            requests = list(SERVICE.requests)
        results = [str(len(requests))]
        for entry in requests:
            fields = [hexed(item) for pair in entry["fields"] for item in pair]
            results += [str(6 + len(fields))] + [
                hexed(entry[name]) for name in ("listener", "method", "target", "operation")] + [
                hexed(entry.get("namespace", "")), hexed(entry["body"])] + fields
        return results


class ControlServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    http_listener = Listener("http", ServiceHandler)
    issuers = f"http://{LOOPBACK}:{http_listener.server_address[1]}"
    root = Authority("Test Service Root")
    issuer = Authority("Test Service Issuer", root)
    foreign_root = Authority("Foreign Root")
    foreign_issuer = Authority("Foreign Issuer", foreign_root)
    ServiceHandler.files = {
        "/issuer.cer": issuer.der(),
        "/foreign-issuer.cer": foreign_issuer.der(),
        # A genuine issuer with a root of someone else's behind it.
        "/issuer-and-root.pem": issuer.pem() + foreign_root.pem(),
    }
    AUTHORITIES.update({"root": root, "foreign-root": foreign_root})
    servers = {
        "trusted": Authority("localhost", issuer, ["localhost"], issuers + "/issuer.cer"),
        "wrong-host": Authority("other.example", issuer, ["other.example"], issuers + "/issuer.cer"),
        "foreign": Authority("localhost", foreign_issuer, ["localhost"],
                             issuers + "/foreign-issuer.cer"),
        "appended": Authority("localhost", foreign_root, ["localhost"],
                              issuers + "/issuer-and-root.pem"),
        "planted": Authority("localhost", foreign_root, ["localhost"], issuers + "/missing.cer"),
    }
    for name, server in servers.items():
        Listener(name, ServiceHandler, server.tls_context())
    Listener("proxy", ProxyHandler)

    control = ControlServer((LOOPBACK, 0), ControlHandler)
    print(f"ZORV_KEY_RELAY_PORT={control.server_address[1]}\n", flush=True)
    control.serve_forever()


AUTHORITIES = {}

if __name__ == "__main__":
    sys.exit(main())
