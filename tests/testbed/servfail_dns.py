#!/usr/bin/python3
"""A DNS server that answers every query at once with SERVFAIL.

  servfail_dns.py --port N

The test bed's dnsmasq forwards the names that must fail to it, so that a
lookup fails with a server failure quickly instead of timing out.
"""

import argparse
import socket


def servfail(query):
    if len(query) < 12:
        return None
    flags = int.from_bytes(query[2:4], "big")
    # QR=1, the query's opcode and RD bit kept, RA=1, RCODE=2 (server failure).
    reply_flags = 0x8000 | (flags & 0x7900) | 0x0080 | 2
    qdcount = query[4:6]
    return query[0:2] + reply_flags.to_bytes(2, "big") + qdcount + b"\0\0\0\0\0\0" + query[12:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    opts = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", opts.port))
    while True:
        query, peer = sock.recvfrom(4096)
        reply = servfail(query)
        if reply:
            sock.sendto(reply, peer)


if __name__ == "__main__":
    main()
