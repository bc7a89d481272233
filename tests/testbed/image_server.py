#!/usr/bin/python3
"""An HTTPS server for pictures linked from chat messages.

  image_server.py --cert CERT --key KEY --dir DIR [--port 8443]

Writes a generated picture, DIR/zell.png, then serves DIR over HTTPS on
127.0.0.1 (the test bed's certificate names images.example.test), so that a
client that only follows https:// links can fetch it.

Hostile answers for tests, under /hostile/:
  bomb.png      a real 8000x8000 PNG of about 200 KB (256 MB unpacked)
  trickle*.png  a PNG signature, then one byte a second, for ever
  huge.png      announces 64 MiB and sends without end
  loop.png      redirects to itself
  to-file.png   redirects to file:///etc/hostname
  to-http.png   redirects from https to http
  page.png      an HTML page
Every request's path is appended to DIR/requests.log, one per line.
"""

import argparse
import functools
import http.server
import math
import os
import ssl
import struct
import threading
import time
import zlib


def png(width, height, pixel):
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def blank_png(width, height):
    """A black truecolour PNG, compressed row by row (never whole in memory)."""
    packer = zlib.compressobj(9)
    row = b"\0" + bytes(3 * width)
    idat = b"".join(packer.compress(row) for _ in range(height)) + packer.flush()

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


class Handler(http.server.SimpleHTTPRequestHandler):
    bomb = b""
    log_path = ""
    log_lock = threading.Lock()
    bomb_lock = threading.Lock()

    @staticmethod
    def made_bomb():
        """The bomb, made once; a request that comes while it is being made
        waits for it."""
        with Handler.bomb_lock:
            Handler.bomb = Handler.bomb or blank_png(8000, 8000)
        return Handler.bomb

    def do_GET(self):
        with Handler.log_lock, open(Handler.log_path, "a") as log:
            log.write(self.path + "\n")
        name = self.path.split("?")[0]
        if not name.startswith("/hostile/"):
            return super().do_GET()
        name = name[len("/hostile/"):]
        try:
            if name == "bomb.png":
                self.answer(200, {"Content-Type": "image/png"}, Handler.made_bomb())
            elif name.startswith("trickle") and name.endswith(".png"):
                self.endless({"Content-Length": "100000"}, b"\x89PNG\r\n\x1a\n", b"x", 1.0)
            elif name == "huge.png":
                self.endless({"Content-Length": str(64 << 20)}, b"\x89PNG\r\n\x1a\n", bytes(65536), 0.0)
            elif name == "loop.png":
                self.answer(302, {"Location": "/hostile/loop.png"}, b"")
            elif name == "to-file.png":
                self.answer(302, {"Location": "file:///etc/hostname"}, b"")
            elif name == "to-http.png":
                self.answer(302, {"Location": "http://%s/zell.png" % self.headers.get("Host", "")}, b"")
            elif name == "page.png":
                self.answer(200, {"Content-Type": "text/html"}, b"<html><body>not a picture</body></html>")
            else:
                self.answer(404, {}, b"no such picture")
        except (BrokenPipeError, ConnectionResetError):
            pass

    def answer(self, status, headers, body):
        self.send_response(status)
        for key, value in headers.items():
            self.send_header(key, value)
        if "Content-Length" not in headers:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def endless(self, headers, first, part, every):
        self.send_response(200)
        for key, value in headers.items():
            self.send_header(key, value)
        self.end_headers()
        self.wfile.write(first)
        while True:
            time.sleep(every)
            self.wfile.write(part)
            self.wfile.flush()


def zell_picture(x, y, width=320, height=200):
    # A soft mauve-to-blue gradient with a ring in the middle.
    t = x / width
    r, g, b = int(203 * (1 - t) + 137 * t), int(166 * (1 - t) + 180 * t), int(247 * (1 - t) + 250 * t)
    d = math.hypot(x - width / 2, y - height / 2)
    if 52 < d < 64:
        r, g, b = 30, 30, 46
    return r, g, b


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port", type=int, default=8443)
    opts = parser.parse_args()
    os.makedirs(opts.dir, exist_ok=True)
    with open(os.path.join(opts.dir, "zell.png"), "wb") as f:
        f.write(png(320, 200, zell_picture))
    Handler.log_path = os.path.join(opts.dir, "requests.log")
    open(Handler.log_path, "w").close()
    handler = functools.partial(Handler, directory=opts.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", opts.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(opts.cert, opts.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    # The bomb takes a second or more to make: made while the first requests
    # are still on their way, so that a client's stall limit does not count it.
    threading.Thread(target=Handler.made_bomb, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
