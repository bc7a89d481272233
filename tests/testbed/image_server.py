#!/usr/bin/python3
"""An HTTPS server for pictures linked from chat messages.

  image_server.py --cert CERT --key KEY --dir DIR [--port 8443]

Writes a generated picture, DIR/zell.png, then serves DIR over HTTPS on
127.0.0.1 (the test bed's certificate names images.example.test), so that a
client that only follows https:// links can fetch it.
"""

import argparse
import functools
import http.server
import math
import os
import ssl
import struct
import zlib


def png(width, height, pixel):
    """A truecolour PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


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
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=opts.dir)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", opts.port), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(opts.cert, opts.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
