"""Loopback HTTP server for the feed gadget tests: serves the files of a
folder, answers 404 for anything else. Prints its port on the first line of
stdout, then serves until stdin closes or 120 seconds pass."""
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

    def do_GET(self):
        if self.path == "/announced-50mb.xml":
            # Far too large for a feed; says so before sending any of it.
            self.send_response(200)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(50 << 20))
            self.end_headers()
            try:
                self.wfile.write(b'<?xml version="1.0"?>\n<rss><channel>')
                for _ in range(50 << 4):
                    self.wfile.write(b"<item><title>x</title></item>" * 2200)
            except (BrokenPipeError, ConnectionResetError):
                pass
            return
        name = os.path.normpath(urllib.parse.unquote(self.path.split("?")[0]).lstrip("/"))
        full = os.path.join(ROOT, name)
        if name.startswith("..") or not os.path.isfile(full):
            body, status, ctype = b"<html><body>Not found</body></html>", 404, "text/html"
        else:
            with open(full, "rb") as f:
                body, status = f.read(), 200
            ctype = "text/html" if name.endswith(".htm") else "application/xml"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
deadline = time.time() + 120
while time.time() < deadline:
    if not sys.stdin.read(1):
        break
server.shutdown()
