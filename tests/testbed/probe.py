#!/usr/bin/python3
"""Prints what an XMPP server offers before login, as one JSON line.

  probe.py --ca CA.pem [--direct-tls] [--port N] [--host H] [--domain D]
           [--tls 1.2|1.3]

Opens a stream (after STARTTLS on the plain port, or over direct TLS) and
reports {"tls": version, "alpn": .., "starttls": offered-before-TLS,
"mechanisms": [...], "error": ..}. Used to check the test bed's profiles.
"""

import argparse
import json
import re
import socket
import ssl
import sys


def read_until(sock, pattern, limit=65536):
    data = b""
    while not re.search(pattern, data):
        chunk = sock.recv(4096)
        if not chunk:
            break
        data += chunk
        if len(data) > limit:
            break
    return data.decode(errors="replace")


def open_stream(sock, domain):
    sock.sendall(("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' to='%s' version='1.0'>" % domain).encode())
    return read_until(sock, rb"</stream:features>|</features>|<stream:features/>")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--ca", required=True)
    p.add_argument("--host", default="example.test")
    p.add_argument("--domain", default="example.test")
    p.add_argument("--port", type=int)
    p.add_argument("--direct-tls", action="store_true")
    p.add_argument("--tls", choices=["1.2", "1.3"])
    opts = p.parse_args()
    ctx = ssl.create_default_context(cafile=opts.ca)
    ctx.set_alpn_protocols(["xmpp-client"])
    if opts.tls:
        version = ssl.TLSVersion.TLSv1_2 if opts.tls == "1.2" else ssl.TLSVersion.TLSv1_3
        ctx.minimum_version = ctx.maximum_version = version
    result = {}
    try:
        sock = socket.create_connection((opts.host, opts.port or (5223 if opts.direct_tls else 5222)), timeout=5)
        if opts.direct_tls:
            sock = ctx.wrap_socket(sock, server_hostname=opts.domain)
        else:
            features = open_stream(sock, opts.domain)
            result["starttls"] = "urn:ietf:params:xml:ns:xmpp-tls" in features
            result["plain_mechanisms"] = re.findall(r"<mechanism>([^<]+)</mechanism>", features)
            if not result["starttls"]:
                raise RuntimeError("no STARTTLS offered")
            sock.sendall(b"<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>")
            answer = read_until(sock, rb"<proceed[^>]*/>|<failure")
            if "proceed" not in answer:
                raise RuntimeError("STARTTLS refused: " + answer)
            sock = ctx.wrap_socket(sock, server_hostname=opts.domain)
        result["tls"] = sock.version()
        result["alpn"] = sock.selected_alpn_protocol()
        features = open_stream(sock, opts.domain)
        result["mechanisms"] = re.findall(r"<mechanism>([^<]+)</mechanism>", features)
        sock.close()
    except (OSError, RuntimeError) as e:
        result["error"] = "%s: %s" % (type(e).__name__, e)
    print(json.dumps(result))
    sys.exit(1 if "error" in result else 0)


if __name__ == "__main__":
    main()
