"""Loopback HTTP server for the Feeds tests.

Serves the files of a folder and a few routes that misbehave on purpose;
with a certificate and key file after the folder it speaks https. Prints its port on the first line of stdout, then serves until stdin closes
or 120 seconds pass.
"""
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, ctype="application/xml"):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = urllib.parse.unquote(self.path.split("?")[0])
        if path.startswith("/redirect/"):
            # /redirect/N/target: N hops, then the target.
            parts = path.split("/", 3)
            hops = int(parts[2])
            target = "/" + parts[3]
            location = target if hops <= 1 else "/redirect/%d/%s" % (hops - 1, parts[3])
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/to-ftp":
            self.send_response(302)
            self.send_header("Location", "ftp://127.0.0.1/news.xml")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/hang.xml":
            # Headers never come; bounded so the server always ends.
            time.sleep(20)
            return
        if path == "/drip.xml":
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            self.wfile.write(b'<?xml version="1.0"?>\n<rss>')
            self.wfile.flush()
            time.sleep(20)
            return
        if path == "/endless.xml":
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            chunk = b"<item><title>x</title></item>" * 2000
            try:
                self.wfile.write(b'<?xml version="1.0"?>\n<rss><channel>')
                for _ in range(10000):  # at most about 580 MB, the client stops far sooner
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if path == "/announced-50mb.xml":
            # Says how large it is before sending any of it.
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(50 << 20))
            self.end_headers()
            chunk = b"<item><title>x</title></item>" * 2000
            try:
                self.wfile.write(b'<?xml version="1.0"?>\n<rss><channel>')
                for _ in range((50 << 20) // len(chunk)):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if path == "/headers":
            text = "".join("%s: %s\n" % (k, v) for k, v in self.headers.items())
            self.send_body(200, text.encode(), "text/plain")
            return
        if path == "/with blank.xml":
            path = "/golden-rss.xml"
        if path == "/empty.xml":
            self.send_body(200, b"")
            return
        name = os.path.normpath(path.lstrip("/"))
        full = os.path.join(ROOT, name)
        if name.startswith("..") or not os.path.isfile(full):
            self.send_body(404, b"<html><body>Not found</body></html>", "text/html")
            return
        with open(full, "rb") as f:
            self.send_body(200, f.read())


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
if len(sys.argv) > 3:
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
deadline = time.time() + 120
while time.time() < deadline:
    if not sys.stdin.read(1):
        break
server.shutdown()
