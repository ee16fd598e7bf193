"""Loopback HTTP server for the Feeds tests.

Serves the files of a folder and a few routes that misbehave on purpose;
with a certificate and key file after the folder it speaks https. Prints its port on the first line of stdout, then serves until stdin closes
or 120 seconds pass.
"""
import gzip
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse
import zlib

ROOT = sys.argv[1]
MADE = {}
MADE_LOCK = threading.Lock()


def made(name, build):
    """A large body built at its first request and kept."""
    with MADE_LOCK:
        if name not in MADE:
            MADE[name] = build()
        return MADE[name]


def gzip_bomb():
    """About 200 KB of gzip that inflates to 200 MB of feed items."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    parts = [z.compress(b'<?xml version="1.0"?>\n<rss><channel><title>t</title>')]
    chunk = b"<item><title>x</title></item>" * 35000
    for _ in range((200 << 20) // len(chunk)):
        parts.append(z.compress(chunk))
    parts.append(z.flush())
    return b"".join(parts)


def big_feed():
    """A valid feed of about 14 MB: long descriptions, a last item to find."""
    text = ("Lorem ipsum dolor sit amet. " * 500).encode()
    items = [b"<item><title>Story %d</title><link>http://big.example/%d</link><description>%s</description></item>"
             % (i, i, text) for i in range(1000)]
    items.append(b"<item><title>The last story</title><link>http://big.example/last</link></item>")
    return b'<?xml version="1.0"?>\n<rss version="2.0"><channel><title>Big</title><link>http://big.example/</link>' \
        b"<description>d</description>" + b"".join(items) + b"</channel></rss>\n"


def big_calendar():
    """A valid calendar of about 14 MB."""
    text = "Lorem ipsum dolor sit amet. " * 500
    events = ["BEGIN:VEVENT\r\nUID:%d@big.example\r\nDTSTART:20260101T%02d0000Z\r\nSUMMARY:Event %d\r\n"
              "DESCRIPTION:%s\r\nEND:VEVENT\r\n" % (i, i % 24, i, text) for i in range(1000)]
    events.append("BEGIN:VEVENT\r\nUID:last@big.example\r\nDTSTART:20261231T100000Z\r\nSUMMARY:The last event\r\n"
                  "END:VEVENT\r\n")
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//big//EN\r\n" + "".join(events) + "END:VCALENDAR\r\n").encode()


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
        if path.startswith("/gzip/"):
            # Compressed though the request asked for no encoding.
            with open(os.path.join(ROOT, os.path.basename(path)), "rb") as f:
                body = gzip.compress(f.read())
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if path.startswith("/gzip-200mb"):
            body = made("bomb", gzip_bomb)
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Encoding", "gzip")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                self.wfile.write(body)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        if path == "/feed-14mb.xml":
            self.send_body(200, made("feed", big_feed))
            return
        if path == "/calendar-14mb.ics":
            self.send_body(200, made("calendar", big_calendar), "text/calendar")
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

    def handle_error(self, request, client_address):
        # A client that stops reading a body too large for it is no error.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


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
