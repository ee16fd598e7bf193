"""Loopback HTTP server for the feed gadget tests: serves the files of a
folder, answers 404 for anything else. Prints its port on the first line of
stdout, then serves until stdin closes or 120 seconds pass.

A request below /held/ is told on stdout ("held PATH") and answered only
once a line "release" comes on stdin: /held/slow.xml drips, /held/big.xml
is far too large, /held/redirect redirects for ever, anything else is the
file of that name."""
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
RELEASED = threading.Event()
OUT_LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.startswith("/held/"):
            with OUT_LOCK:
                print("held " + self.path, flush=True)
            RELEASED.wait(100)
            self.path = self.path[len("/held"):]
            if self.path == "/slow.xml":
                self.send_response(200)
                self.send_header("Content-Type", "application/xml")
                self.end_headers()
                try:
                    for _ in range(20):
                        self.wfile.write(b"<?xml version=\"1.0\"?>\n" if _ == 0 else b" ")
                        self.wfile.flush()
                        time.sleep(1)
                except (BrokenPipeError, ConnectionResetError):
                    pass
                return
            if self.path == "/big.xml":
                self.path = "/announced-50mb.xml"
            if self.path.startswith("/redirect"):
                self.send_response(302)
                self.send_header("Location", "/held/redirect%d" % (len(self.path) % 2))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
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
done = threading.Event()


def read_commands():
    for line in sys.stdin:
        if line.strip() == "release":
            RELEASED.set()
    done.set()


threading.Thread(target=read_commands, daemon=True).start()
done.wait(120)
RELEASED.set()
server.shutdown()
