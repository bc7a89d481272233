#!/usr/bin/python3
"""Misbehaving servers for the test bed's failure profiles.

--mode stalling      every port accepts, reads and never writes
--mode stalling-tls  the second port completes a TLS handshake first (ALPN
                     xmpp-client), then stalls; the first port stalls plainly
--mode garbage       every port sends garbage bytes right after accepting
--mode garbage-tls   the second port completes TLS, then sends garbage;
                     the first port sends garbage
The first of --ports is the plain port, the second the direct-TLS port.
"""

import argparse
import asyncio
import ssl

# Not XML at all, with bytes that are invalid UTF-8 as well.
GARBAGE = b"\x16\x03\x01\xff\xfe garbage <<<>>> \x00\x01\x02\x80\x81 not xml &&& ]]>\n" * 8


async def serve_client(reader, writer, mode):
    try:
        if mode.startswith("garbage"):
            writer.write(GARBAGE)
            await writer.drain()
        # Read and ignore whatever the client says until it gives up.
        while await reader.read(65536):
            pass
    except (ConnectionError, ssl.SSLError, OSError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--ready-file", help="written once every port is bound")
    opts = parser.parse_args()
    plain_port, tls_port = (int(p) for p in opts.ports.split(","))
    tls = None
    if opts.mode.endswith("-tls"):
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(opts.cert, opts.key)
        tls.set_alpn_protocols(["xmpp-client"])
    handler = lambda r, w: serve_client(r, w, opts.mode)  # noqa: E731
    servers = [await asyncio.start_server(handler, "127.0.0.1", plain_port),
               await asyncio.start_server(handler, "127.0.0.1", tls_port, ssl=tls)]
    if opts.ready_file:
        with open(opts.ready_file, "w") as f:
            f.write("ready\n")
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    asyncio.run(main())
