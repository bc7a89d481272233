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
--mode slow-login    the second port logs any PLAIN login in (PLAIN is all it
                     offers) after waiting SLOW_FEATURES seconds before its
                     first features, binds, and ends the stream right after
                     the client's initial presence; the first port stalls
--mode bind-other    the second port logs in as slow-login does without the
                     wait, but binds OTHER_ACCOUNT; what the client sends after
                     that is logged as "after bind: ..."; the first port stalls
--mode bad-cert-refused  the second port completes TLS with the certificate of
                     --other-cert (another name); nothing listens on the first
--mode bad-cert-reset    the second port as bad-cert-refused; the first accepts,
                     reads the client's first bytes and resets the connection
--mode hostile-server the second port completes TLS and logs in any user with
                     PLAIN, binds <user>@example.test/zell and answers every
                     get or set with an empty result; after the initial
                     presence it does what the user's local part says:
                       zombie  sends a burst of requests, never reads again
                               and sends one space every 0.3 s
                       deaf    sends a large burst of requests, never reads
                               again and sends a presence every 0.3 s
                       spaces  sends whitespace as fast as the client takes it
                     and logs what it sent; the first port stalls
--mode bidi-stream-error  both ports (the second after TLS) answer the
                     stream header with a stream error whose text holds a
                     right-to-left override (BIDI_TEXT), then end the stream
The first of --ports is the plain port, the second the direct-TLS port.
"""

import argparse
import asyncio
import base64
import re
import select
import socket
import ssl
import struct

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


SLOW_FEATURES = 0.5
OTHER_ACCOUNT = "mallory@evil.example/x"
LOGIN_MODES = {"slow-login", "bind-other"}


async def read_until(reader, buffer, pattern):
    """Reads until `pattern` matches; returns the match and what follows it."""
    while True:
        match = re.search(pattern, buffer, re.S)
        if match:
            return match, buffer[match.end():]
        if len(buffer) > MAX_BUFFER:
            raise ConnectionError("too much without the expected element")
        chunk = await reader.read(4096)
        if not chunk:
            raise ConnectionError("closed by the client")
        buffer += chunk


def stream_header(features):
    return (b"<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
            b"xmlns:stream='http://etherx.jabber.org/streams' id='login-1' from='example.test' "
            b"version='1.0' xml:lang='en'><stream:features>" + features + b"</stream:features>")


async def serve_login(reader, writer, mode):
    """PLAIN login, binding, then the mode's ending."""
    buffer = b""
    _, buffer = await read_until(reader, buffer, rb"<stream:stream[^>]*>")
    if mode == "slow-login":
        await asyncio.sleep(SLOW_FEATURES)
    writer.write(stream_header(b"<mechanisms xmlns='" + SASL_NS.encode() + b"'><mechanism>PLAIN</mechanism>"
                               b"</mechanisms>"))
    _, buffer = await read_until(reader, buffer, rb"<auth[^>]*>[^<]*</auth>")
    writer.write(b"<success xmlns='" + SASL_NS.encode() + b"'/>")
    _, buffer = await read_until(reader, buffer, rb"<stream:stream[^>]*>")
    writer.write(stream_header(b"<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"))
    bind, buffer = await read_until(reader, buffer, rb"<iq[^>]*id='([^']*)'[^>]*>(.*?)</iq>")
    resource = re.search(rb"<resource>([^<]*)</resource>", bind.group(2))
    bound = OTHER_ACCOUNT if mode == "bind-other" else \
        "user1@example.test/" + (resource.group(1).decode() if resource else "fake")
    writer.write(b"<iq type='result' id='" + bind.group(1) + b"'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                 b"<jid>" + bound.encode() + b"</jid></bind></iq>")
    await writer.drain()
    print("bound " + bound, flush=True)
    if mode == "bind-other":
        if buffer:
            print("after bind: " + buffer.decode(errors="replace"), flush=True)
        while chunk := await reader.read(4096):
            print("after bind: " + chunk.decode(errors="replace"), flush=True)
        return
    # The session ends in order right after it started.
    try:
        await asyncio.wait_for(read_until(reader, buffer, rb"<presence"), 2)
    except asyncio.TimeoutError:
        pass
    writer.write(b"</stream:stream>")
    await writer.drain()
    try:
        await asyncio.wait_for(read_until(reader, b"", rb"</stream:stream>"), 2)
    except (asyncio.TimeoutError, ConnectionError):
        pass


ZOMBIE_BURST = 2000
DEAF_BURST = 100000


async def hostile_login(reader, writer):
    """PLAIN for anyone, then binding; returns the user's local part and what follows."""
    _, rest = await read_until(reader, b"", rb"<stream:stream[^>]*>")
    writer.write(stream_header(b"<mechanisms xmlns='" + SASL_NS.encode() + b"'><mechanism>PLAIN</mechanism>"
                               b"</mechanisms>"))
    auth, rest = await read_until(reader, rest, rb"<auth[^>]*>([^<]*)</auth>")
    try:
        user = base64.b64decode(auth.group(1).strip()).split(b"\0")[1].decode()
    except (ValueError, IndexError, UnicodeDecodeError):
        user = ""
    writer.write(("<success xmlns='" + SASL_NS + "'/>").encode())
    _, rest = await read_until(reader, rest, rb"<stream:stream[^>]*>")
    writer.write(stream_header(b"<bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"))
    bind, rest = await read_until(reader, rest, rb"<iq[^>]*\bid=['\"]([^'\"]+)['\"][^>]*>.*?</iq>")
    writer.write(("<iq type='result' id='%s'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>%s@example.test/zell"
                  "</jid></bind></iq>" % (bind.group(1).decode(), user)).encode())
    await writer.drain()
    return user, rest


async def serve_hostile(reader, writer):
    user, buffer = await hostile_login(reader, writer)
    # An empty result for every request, until the initial presence.
    while True:
        request = re.search(rb"<iq[^>]*\btype=['\"](?:get|set)['\"][^>]*>", buffer)
        presence = re.search(rb"<presence\b[^>]*/>", buffer)
        if presence and (not request or presence.start() < request.start()):
            break
        if request:
            tag = request.group(0)
            ident = re.search(rb"\bid=['\"]([^'\"]+)['\"]", tag)
            to = re.search(rb"\bto=['\"]([^'\"]+)['\"]", tag)
            if ident:
                writer.write(b"<iq type='result' id='" + ident.group(1) + b"'" +
                             (b" from='" + to.group(1) + b"'" if to else b"") + b"/>")
            buffer = buffer[request.end():]
            continue
        chunk = await reader.read(4096)
        if not chunk:
            return
        buffer = buffer[-MAX_BUFFER:] + chunk
    await writer.drain()
    print("hostile-server: %s logged in" % user, flush=True)
    sent = 0
    if user == "zombie":
        writer.write(b"".join(b"<iq type='get' id='burst-%d' from='example.test'><query xmlns='jabber:iq:version'/>"
                              b"</iq>" % i for i in range(ZOMBIE_BURST)))
        # Never reads again: the client's answers and pings pile up unread.
        # Whether the client has hung up is asked of the socket instead.
        hung_up = select.poll()
        hung_up.register(writer.get_extra_info("socket").fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        while not hung_up.poll(0):
            writer.write(b" ")
            sent += 1
            await asyncio.wait_for(writer.drain(), 5)
            await asyncio.sleep(0.3)
        print("hostile-server: zombie: the client hung up after %d spaces" % sent, flush=True)
    elif user == "deaf":
        # Enough requests that their answers fill the socket's buffers both
        # ways; written without waiting, since the client stops taking them
        # once its own writes are stuck.
        writer.write(b"".join(b"<iq type='get' id='burst-%d' from='example.test'><query xmlns='jabber:iq:version'/>"
                              b"</iq>" % i for i in range(DEAF_BURST)))
        hung_up = select.poll()
        hung_up.register(writer.get_extra_info("socket").fileno(), select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        while not hung_up.poll(0):
            writer.write(b"<presence from='example.test'/>")
            sent += 1
            await asyncio.sleep(0.3)
        print("hostile-server: deaf: the client hung up after %d presences" % sent, flush=True)
    elif user == "spaces":
        # Reads on beside the flood, to log what the client says when it
        # breaks the stream; the flood ends when the client has closed.
        # A client that closes with our flood unread resets the connection,
        # after what it said; a StreamReader that has seen the reset raises
        # it before handing out what it holds, so that is taken from its
        # buffer.
        said = bytearray()

        async def listen():
            try:
                while chunk := await reader.read(65536):
                    said.extend(chunk)
            except (ConnectionError, OSError):
                said.extend(getattr(reader, "_buffer", b""))
        listening = asyncio.ensure_future(listen())
        flood = b" " * 65536
        try:
            while not listening.done() and not writer.is_closing():
                writer.write(flood)
                await asyncio.wait_for(writer.drain(), 5)
                sent += len(flood)
        except (ConnectionError, OSError, asyncio.TimeoutError):
            pass
        print("hostile-server: spaces: %d bytes sent" % sent, flush=True)
        await asyncio.wait_for(listening, 5)
        print("hostile-server: spaces: the client said %r" % bytes(said[-512:]), flush=True)


async def reset(reader, writer):
    await reader.read(4096)
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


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
        if mode == "hostile-server" and tls:
            await serve_hostile(reader, writer)
            return
        if mode in LOGIN_MODES and tls:
            await serve_login(reader, writer, mode)
            return
        if mode == "bad-cert-reset" and not tls:
            await reset(reader, writer)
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
    except (ConnectionError, ssl.SSLError, OSError, asyncio.TimeoutError):
        pass
    finally:
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--ports", required=True)
    parser.add_argument("--other-cert", help="a certificate for another name (bad-cert-*)")
    parser.add_argument("--other-key")
    parser.add_argument("--ready-file", help="written once every port is bound")
    opts = parser.parse_args()
    plain_port, tls_port = (int(p) for p in opts.ports.split(","))
    tls = None
    bad_cert = opts.mode.startswith("bad-cert-")
    if opts.mode.endswith("-tls") or opts.mode in ("stripped-plus", "hostile-server", "bidi-stream-error") \
            or opts.mode in LOGIN_MODES or bad_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if bad_cert:
            tls.load_cert_chain(opts.other_cert, opts.other_key)
        else:
            tls.load_cert_chain(opts.cert, opts.key)
        tls.set_alpn_protocols(["xmpp-client"])
    handler = lambda r, w: serve_client(r, w, opts.mode)  # noqa: E731
    servers = [await asyncio.start_server(handler, "127.0.0.1", tls_port, ssl=tls)]
    if opts.mode != "bad-cert-refused":
        servers.append(await asyncio.start_server(handler, "127.0.0.1", plain_port))
    if opts.ready_file:
        with open(opts.ready_file, "w") as f:
            f.write("ready\n")
    await asyncio.gather(*(s.serve_forever() for s in servers))


if __name__ == "__main__":
    asyncio.run(main())
