# A file server on 127.0.0.1 for the HTTP client's tests: serves the folder
# given as its first argument on a free port, printed as the first line of
# its output, and appends every request (path and headers, one JSON object a
# line) to the file given as its second argument. Ranges are ignored: files
# come whole with 200, as http.server sends them. Special paths:
#   /drop/N           promises N bytes, sends 10 and closes the connection
#   /agent            answers with the request's User-Agent
#   /redirect/N/PATH  N redirects (302) in a row, ending at /PATH
#   /stall/N/PATH     PATH's length promised, N bytes sent, then silence until
#                     the client goes (at most 20 s); with a "Range: bytes=K-"
#                     header the rest from K comes at once with 206
#   /gzip/PATH        PATH gzip-compressed when the request accepts gzip
#   /trickle/MS/PATH  PATH's length promised, then one byte of it every MS
#                     milliseconds until the client goes
#   /flood/N          N bytes promised and sent, 64 KiB at a time, until the
#                     client goes
# The server stops when its standard input closes.
import gzip
import http.server
import json
import os
import select
import sys
import threading
import time

root = sys.argv[1]
log_path = sys.argv[2]
log_lock = threading.Lock()


class Handler(http.server.SimpleHTTPRequestHandler):
    def record(self):
        line = json.dumps({"path": self.path, "headers": dict(self.headers.items())})
        with log_lock, open(log_path, "a") as log:
            log.write(line + "\n")

    def file_bytes(self, path):
        with open(os.path.join(root, path), "rb") as f:
            return f.read()

    def send_body(self, status, body, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record()
        if self.path.startswith("/drop/"):
            self.send_response(200)
            self.send_header("Content-Length", self.path[len("/drop/"):])
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.connection.shutdown(2)
            self.close_connection = True
            return
        if self.path == "/agent":
            self.send_body(200, self.headers.get("User-Agent", "").encode())
            return
        if self.path.startswith("/redirect/"):
            count, rest = self.path[len("/redirect/"):].split("/", 1)
            count = int(count)
            target = "/redirect/%d/%s" % (count - 1, rest) if count > 1 else "/" + rest
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/stall/"):
            count, rest = self.path[len("/stall/"):].split("/", 1)
            self.stall(int(count), self.file_bytes(rest))
            return
        if self.path.startswith("/trickle/"):
            interval, rest = self.path[len("/trickle/"):].split("/", 1)
            self.trickle(int(interval) / 1000.0, self.file_bytes(rest))
            return
        if self.path.startswith("/flood/"):
            self.flood(int(self.path[len("/flood/"):]))
            return
        if self.path.startswith("/gzip/"):
            body = self.file_bytes(self.path[len("/gzip/"):])
            if "gzip" in self.headers.get("Accept-Encoding", ""):
                self.send_body(200, gzip.compress(body), [("Content-Encoding", "gzip")])
            else:
                self.send_body(200, body)
            return
        super().do_GET()

    def stall(self, count, body):
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and wanted.endswith("-"):
            start = int(wanted[len("bytes="):-1])
            self.send_body(206, body[start:],
                           [("Content-Range", "bytes %d-%d/%d" % (start, len(body) - 1, len(body)))])
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:count])
        self.wfile.flush()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable and not self.connection.recv(1):
                break
        self.close_connection = True

    def trickle(self, interval, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(interval)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def flood(self, length):
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        block = b"f" * 65536
        sent = 0
        try:
            while sent < length:
                piece = block[:min(len(block), length - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), lambda *a: Handler(*a, directory=root))
server.daemon_threads = True
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()
server.shutdown()
