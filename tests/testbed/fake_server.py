#!/usr/bin/python3
"""Misbehaving servers for the test bed's failure profiles.

--mode stalling      every port accepts, reads and never writes
--mode stalling-tls  the second port completes a TLS handshake first (ALPN
                     xmpp-client), then stalls; the first port stalls plainly
--mode garbage       every port sends garbage bytes right after accepting
--mode garbage-tls   the second port completes TLS, then sends garbage;
                     the first port sends garbage
--mode stripped-plus the second port completes TLS and speaks XMPP as a relay
                     would that strips SCRAM-SHA-1-PLUS from the features of a
                     server that can bind: it offers SCRAM-SHA-1 and PLAIN and
                     refuses the GS2 flag "y" as that server does; any other
                     attempt is refused with the text RELAYED_TEXT (a real
                     relay would let it through); the first port stalls
--mode bidi-stream-error  both ports (the second after TLS) answer the
                     stream header with a stream error whose text holds a
                     right-to-left override (BIDI_TEXT), then end the stream
The first of --ports is the plain port, the second the direct-TLS port.
"""

import argparse
import asyncio
import base64
import re
import ssl

# Not XML at all, with bytes that are invalid UTF-8 as well.
GARBAGE = b"\x16\x03\x01\xff\xfe garbage <<<>>> \x00\x01\x02\x80\x81 not xml &&& ]]>\n" * 8


SASL_NS = "urn:ietf:params:xml:ns:xmpp-sasl"
RELAYED_TEXT = "relayed a login without channel binding"
MAX_BUFFER = 65536
# Drawn without care, "\u202egnp.exe" reads "exe.png".
BIDI_TEXT = "your file \u202egnp.exe was refused"
STREAMS_NS = "urn:ietf:params:xml:ns:xmpp-streams"


async def serve_stripped_plus(reader, writer):
    """Header, features without PLUS, then one answer per <auth/>."""
    buffer = b""
    header_sent = False
    while len(buffer) < MAX_BUFFER:
        chunk = await reader.read(4096)
        if not chunk:
            return
        buffer += chunk
        if not header_sent and re.search(rb"<stream:stream[^>]*>", buffer):
            buffer = b""
            header_sent = True
            writer.write(b"<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                         b"xmlns:stream='http://etherx.jabber.org/streams' id='relay-1' from='example.test' "
                         b"version='1.0' xml:lang='en'><stream:features><mechanisms xmlns='" + SASL_NS.encode() +
                         b"'><mechanism>SCRAM-SHA-1</mechanism><mechanism>PLAIN</mechanism></mechanisms>"
                         b"</stream:features>")
            await writer.drain()
            continue
        auth = re.search(rb"<auth[^>]*>([^<]*)</auth>", buffer)
        if not auth:
            continue
        buffer = buffer[auth.end():]
        try:
            payload = base64.b64decode(auth.group(1).strip() or b"")
        except ValueError:
            payload = b""
        if payload.startswith(b"y,"):
            answer = "<malformed-request/>"  # what Prosody says to "y" when it can bind
        else:
            answer = "<not-authorized/><text>" + RELAYED_TEXT + "</text>"
        writer.write(("<failure xmlns='" + SASL_NS + "'>" + answer + "</failure>").encode())
        await writer.drain()


async def serve_bidi_stream_error(reader, writer):
    """Header, then a stream error with BIDI_TEXT, then the end of the stream."""
    buffer = b""
    while len(buffer) < MAX_BUFFER and not re.search(rb"<stream:stream[^>]*>", buffer):
        chunk = await reader.read(4096)
        if not chunk:
            return
        buffer += chunk
    writer.write(("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' id='bidi-1' from='example.test' "
                  "version='1.0' xml:lang='en'><stream:error><policy-violation xmlns='" + STREAMS_NS +
                  "'/><text xmlns='" + STREAMS_NS + "'>" + BIDI_TEXT + "</text></stream:error>"
                  "</stream:stream>").encode())
    await writer.drain()


async def serve_client(reader, writer, mode):
    try:
        tls = writer.get_extra_info("ssl_object") is not None
        if mode == "stripped-plus" and tls:
            await serve_stripped_plus(reader, writer)
            return
        if mode == "bidi-stream-error":
            await serve_bidi_stream_error(reader, writer)
            return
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
    if opts.mode.endswith("-tls") or opts.mode in ("stripped-plus", "bidi-stream-error"):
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
