#!/usr/bin/python3
"""A scripted XMPP peer for end-to-end tests, built on slixmpp.

  peer.py --jid USER@DOMAIN --password PW --ca CA.pem [--direct-tls]
          [--resource R] [--timeout SECONDS]

Reads one JSON command per line on stdin and writes one JSON event per line
on stdout (nothing else is written there; slixmpp's own output goes to stderr).

Commands:
  {"cmd":"join","room":"r@conference.example.test","nick":"n"[,"password":..][,"history":N]}
        -> {"event":"joined","room":..,"nick":..,"xml":<own presence>}
           or {"event":"error","cmd":"join","room":..,"condition":..,"xml":..}
  {"cmd":"leave","room":..,"nick":..}
  {"cmd":"send","to":..,"type":"chat|groupchat|normal","body":..[,"id":..][,"extra":"<xml/>"...]}
        -> {"event":"sent","id":..}
  {"cmd":"raw","xml":"<message .../>"}        sends the text as it is -> {"event":"sent"}
  {"cmd":"on_presence","from":<full address>,"xml":["<message .../>"..]}  sends the texts as they
        are the moment the next available presence from that address arrives, before anything
        else is read -> {"event":"armed"}, then {"event":"sent_on_presence","from":..,"count":N}
  {"cmd":"iq","xml":"<iq type='get' .../>"}   sends an IQ (an id is added when
        missing) and reports the answer -> {"event":"iq_result","id":..,"type":..,"xml":..}
  {"cmd":"disco_info","jid":..[,"node":..]}   -> {"event":"disco_info","jid":..,
        "identities":[[category,type,name]...],"features":[..],"xml":..}
  {"cmd":"disco_items","jid":..}              -> {"event":"disco_items","jid":..,"items":[..]}
  {"cmd":"find_upload"}                       -> {"event":"upload_service","jid":..,"max_size":N}
  {"cmd":"upload","name":..,"content":..[,"content_type":..]}  -> {"event":"uploaded","url":..}
  {"cmd":"ping"}                              -> {"event":"pong"} (round trip to the server)
  {"cmd":"flood","to":room,"count":N[,"seed":S][,"first":F][,"rate":R]}  sends N generated groupchat
        messages (20-200 characters, about one in five with an https link, half of those
        pictures on hosts that do not resolve, one in ten multi-line, some
        non-ASCII) as fast as the stream takes them, or R a second, numbered from F (default 0) in
        their ids and links; from then on received message events are no longer
        emitted -> {"event":"flooded","count":N,"bytes":B}
  {"cmd":"numbered","to":room,"first":N,"last":M[,"prefix":"n"][,"mention":"alice","every":K][,"window":W]}
        sends groupchat bodies PREFIX+i for i = N..M (those with i % K == 0 followed by
        " " + mention), never more than W (default 100) ahead of the room's echo
        -> {"event":"numbered_progress","echoed":i} every 100 echoes, {"event":"numbered","last":M};
        the echoes are not reported as message events
  {"cmd":"archive","room":..[,"last_only":true]}  pages through the room's archive
        (XEP-0313) -> {"event":"archive","bodies":"b1\\nb2..","count":N} in archive
        order, one body a line (with last_only, only the newest message)
  As a room's moderator or owner (XEP-0045 admin and owner queries):
  {"cmd":"kick","room":..,"nick":..[,"reason":..]}      -> {"event":"kicked","room":..,"nick":..}
  {"cmd":"ban","room":..,"jid":<bare>[,"reason":..]}    -> {"event":"banned","room":..,"jid":..}
  {"cmd":"role","room":..,"nick":..,"role":..[,"reason":..]} -> {"event":"role","room":..,"nick":..,"role":..}
  {"cmd":"affiliation","room":..,"jid":<bare>,"affiliation":..[,"reason":..]}
        -> {"event":"affiliation","room":..,"jid":..,"affiliation":..}
  {"cmd":"destroy","room":..[,"reason":..][,"venue":..]} -> {"event":"destroyed","room":..}
  {"cmd":"quit"}                              -> {"event":"bye"}, then exit 0

Unsolicited events:
  {"event":"ready","jid":<bound full address>}
  {"event":"message","xml":..,"from":..,"to":..,"type":..,"id":..,"body":..}
  {"event":"presence","xml":..,"from":..,"type":..}
  {"event":"disconnected","reason":..}
  {"event":"error","cmd":..,"text":..}
Exit status: 0 after quit or end of input, 3 when login fails or times out,
4 when the connection is lost.
"""

import argparse
import asyncio
import json
import os
import random
import sys
import ssl
import threading
import urllib.request
from xml.sax.saxutils import escape as xml_escape, quoteattr

# slixmpp prints to stdout in places; keep the real stdout for events only.
_events = os.fdopen(os.dup(1), "w", buffering=1)
os.dup2(2, 1)
sys.stdout = sys.stderr

import slixmpp  # noqa: E402
from slixmpp.exceptions import IqError, IqTimeout, PresenceError  # noqa: E402
from slixmpp.xmlstream import ET  # noqa: E402
from slixmpp.xmlstream.handler import Callback  # noqa: E402
from slixmpp.xmlstream.matcher import MatchXPath  # noqa: E402


UPLOAD_NS = "urn:xmpp:http:upload:0"
MUC_NS = "http://jabber.org/protocol/muc"
MAM_NS = "urn:xmpp:mam:2"
RSM_NS = "http://jabber.org/protocol/rsm"
FORWARD_NS = "urn:xmpp:forward:0"


def emit(event, **fields):
    fields = {"event": event, **fields}
    _events.write(json.dumps(fields, ensure_ascii=False) + "\n")
    _events.flush()


def error_condition(stanza):
    err = stanza["error"]
    return err["condition"], err["text"], err["type"]


class Peer(slixmpp.ClientXMPP):
    def __init__(self, opts):
        jid = opts.jid + ("/" + opts.resource if opts.resource else "")
        super().__init__(jid, opts.password)
        self.opts = opts
        self.ready = False
        self.ready_event = asyncio.Event()
        self.pending_joins = {}  # occupant address -> future of the answer presence
        self.quitting = False
        self.quiet = False  # set by flood: received messages are no longer reported
        self.joined = set()  # our occupant addresses
        self.echoes = {}  # room -> condition and bodies the room echoed to us (numbered)
        self.mam_results = {}  # query id -> [(archive id, body)]
        self.armed = {}  # full address -> stanzas to send when its presence comes
        self.exit_status = 0
        self.ca_certs = opts.ca
        if opts.direct_tls:
            self.ssl_context.set_alpn_protocols(["xmpp-client"])
        # Slixmpp would retry forever after a failed connect or TLS check.
        self.add_event_handler("connection_failed", self.on_failed)
        self.add_event_handler("ssl_invalid_chain", self.on_failed)
        self.add_event_handler("failed_all_auth", self.on_auth_failed)
        self.add_event_handler("session_start", self.on_session_start)
        self.add_event_handler("disconnected", self.on_disconnected)
        self.add_event_handler("stream_error", lambda e: emit("error", cmd="stream", text=str(e)))
        for plugin in ("xep_0030", "xep_0199", "xep_0363"):
            self.register_plugin(plugin)
        self.register_handler(Callback("peer messages", MatchXPath("{jabber:client}message"), self.on_message))
        self.register_handler(Callback("peer presences", MatchXPath("{jabber:client}presence"), self.on_presence))

    # -------------------------------------------------------------- stream events

    def on_failed(self, reason):
        emit("error", cmd="connect", text=str(reason))
        self.exit_status = 3
        self.finish()

    def on_auth_failed(self, _event):
        emit("error", cmd="login", text="authentication failed")
        self.exit_status = 3
        self.finish()

    async def on_session_start(self, _event):
        self.send_presence()
        self.ready = True
        self.ready_event.set()
        emit("ready", jid=str(self.boundjid))

    def on_disconnected(self, reason):
        if not self.quitting:
            emit("disconnected", reason=str(reason))
            if self.exit_status == 0:
                self.exit_status = 4 if self.ready else 3
        self.loop.call_soon(self.loop.stop)

    def finish(self):
        self.quitting = True
        self.abort() if not self.ready else self.disconnect()
        self.loop.call_later(1.0, self.loop.stop)

    def on_message(self, msg):
        result = msg.xml.find("{%s}result" % MAM_NS)
        if result is not None and result.get("queryid") in self.mam_results:
            body = result.find("{%s}forwarded/{jabber:client}message/{jabber:client}body" % FORWARD_NS)
            self.mam_results[result.get("queryid")].append((result.get("id"), body.text if body is not None else None))
            return
        if msg["type"] == "groupchat":
            waiting = self.echoes.get(msg["from"].bare)
            if waiting is not None and msg["from"].resource == waiting["nick"]:
                waiting["bodies"].add(msg["body"])
                waiting["event"].set()
                return  # thousands of echoes: counted, not reported one by one
        if self.quiet:
            return
        emit("message", xml=str(msg), **{"from": str(msg["from"])}, to=str(msg["to"]), type=msg["type"],
             id=msg["id"], body=msg["body"])

    def on_presence(self, pres):
        if pres["type"] != "unavailable" and str(pres["from"]) in self.armed:
            stanzas = self.armed.pop(str(pres["from"]))
            for xml in stanzas:
                self.send_raw(xml)
            emit("sent_on_presence", **{"from": str(pres["from"])}, count=len(stanzas))
        done = self.pending_joins.get(str(pres["from"]))
        if done is not None and not done.done():
            statuses = pres.xml.findall("{%s#user}x/{%s#user}status" % (MUC_NS, MUC_NS))
            if pres["type"] == "error" or any(st.get("code") == "110" for st in statuses):
                done.set_result(pres)
        emit("presence", xml=str(pres), **{"from": str(pres["from"])}, type=pres["type"])

    # -------------------------------------------------------------- commands

    async def run_command(self, cmd):
        name = cmd.get("cmd")
        try:
            handler = getattr(self, "cmd_" + str(name), None)
            if handler is None:
                emit("error", cmd=name, text="unknown command")
                return
            await handler(cmd)
        except (IqError, PresenceError) as e:
            condition, text, etype = error_condition(e.iq if isinstance(e, IqError) else e.presence)
            emit("error", cmd=name, condition=condition, text=text, type=etype,
                 room=cmd.get("room"), xml=str(e.iq if isinstance(e, IqError) else e.presence))
        except (IqTimeout, asyncio.TimeoutError):
            emit("error", cmd=name, condition="timeout", text="no answer in time", room=cmd.get("room"))
        except Exception as e:  # a test's bad command must not kill the peer
            emit("error", cmd=name, text="%s: %s" % (type(e).__name__, e))

    async def cmd_join(self, cmd):
        room, nick = cmd["room"], cmd["nick"]
        occupant = slixmpp.JID(room + "/" + nick)
        done = self.loop.create_future()
        self.pending_joins[str(occupant)] = done
        pres = self.make_presence(pto=occupant)
        x = ET.SubElement(pres.xml, "{%s}x" % MUC_NS)
        ET.SubElement(x, "{%s}history" % MUC_NS, maxstanzas=str(cmd.get("history", 0)))
        if cmd.get("password"):
            ET.SubElement(x, "{%s}password" % MUC_NS).text = cmd["password"]
        pres.send()
        try:
            answer = await asyncio.wait_for(done, self.opts.timeout)
        finally:
            self.pending_joins.pop(str(occupant), None)
        if answer["type"] == "error":
            raise PresenceError(answer)
        self.joined.add(str(answer["from"]))
        emit("joined", room=room, nick=answer["from"].resource, xml=str(answer))

    async def cmd_leave(self, cmd):
        self.send_presence(pto=cmd["room"] + "/" + cmd["nick"], ptype="unavailable")
        emit("left", room=cmd["room"])

    async def cmd_send(self, cmd):
        msg = self.make_message(mto=cmd["to"], mbody=cmd.get("body"), mtype=cmd.get("type", "chat"))
        msg["id"] = cmd.get("id") or msg["id"] or self.new_id()
        for extra in cmd.get("extra", []):
            msg.append(ET.fromstring(extra))
        msg.send()
        emit("sent", id=msg["id"])

    async def cmd_flood(self, cmd):
        self.quiet = True
        room, count = cmd["to"], int(cmd["count"])
        rng = random.Random(cmd.get("seed", 1))
        words = ["the", "room", "build", "is", "green", "again", "who", "broke", "it", "lunch", "at", "noon",
                 "naïve", "Grüße", "東京", "привет", "café", "ζ", "ok", "thanks", "see", "log", "deploy", "😀",
                 "**bold**", "`code`", "_soft_"]
        total = 0
        first = int(cmd.get("first", 0))
        rate = float(cmd.get("rate", 0))
        loop = asyncio.get_running_loop()
        start = loop.time()
        for n in range(first, first + count):
            target = rng.randint(20, 200)
            parts = []
            while sum(len(p) + 1 for p in parts) < target:
                parts.append(rng.choice(words))
            if rng.random() < 0.2:
                if rng.random() < 0.5:
                    link = "https://img%d.unresolved.invalid/p%d.png" % (rng.randint(1, 20), n)
                else:
                    link = "https://example.org/page/%d" % n
                parts.insert(rng.randint(0, len(parts)), link)
            if rng.random() < 0.1:
                lines, at = [], 0
                for cut in sorted(rng.sample(range(1, len(parts)), min(len(parts) - 1, rng.randint(1, 4)))):
                    lines.append(" ".join(parts[at:cut]))
                    at = cut
                lines.append(" ".join(parts[at:]))
                body = "\n".join(lines)
            else:
                body = " ".join(parts)
            total += len(body.encode("utf-8"))
            self.send_raw("<message to=%s type='groupchat' id='flood-%d'><body>%s</body></message>"
                          % (quoteattr(room), n, xml_escape(body)))
            if rate > 0:
                # On schedule, a few milliseconds at a time rather than a sleep a message.
                ahead = start + (n - first + 1) / rate - loop.time()
                if ahead > 0.002:
                    await asyncio.sleep(ahead)
            elif n % 200 == 199:
                await asyncio.sleep(0)  # let the stream drain
        emit("flooded", count=count, bytes=total)

    async def cmd_raw(self, cmd):
        self.send_raw(cmd["xml"])
        emit("sent")

    async def cmd_on_presence(self, cmd):
        self.armed[str(slixmpp.JID(cmd["from"]))] = list(cmd["xml"])
        emit("armed")

    async def cmd_iq(self, cmd):
        element = ET.fromstring(cmd["xml"])
        iq = self.Iq(xml=element)
        if not iq["id"]:
            iq["id"] = self.new_id()
        try:
            result = await iq.send(timeout=self.opts.timeout)
        except IqError as e:
            result = e.iq
        emit("iq_result", id=result["id"], type=result["type"], xml=str(result))

    async def cmd_disco_info(self, cmd):
        iq = await self.plugin["xep_0030"].get_info(jid=cmd["jid"], node=cmd.get("node"),
                                                     timeout=self.opts.timeout)
        info = iq["disco_info"]
        emit("disco_info", jid=cmd["jid"], identities=[list(i) for i in info["identities"]],
             features=list(info["features"]), xml=str(iq))

    async def cmd_disco_items(self, cmd):
        iq = await self.plugin["xep_0030"].get_items(jid=cmd["jid"], node=cmd.get("node"),
                                                      timeout=self.opts.timeout)
        emit("disco_items", jid=cmd["jid"], items=[i[0] for i in iq["disco_items"]["items"]], xml=str(iq))

    async def find_upload_service(self):
        """The first item of our server that is a file store speaking XEP-0363."""
        domain = self.boundjid.domain
        items = await self.plugin["xep_0030"].get_items(jid=domain, timeout=self.opts.timeout)
        for jid in [domain] + [i[0] for i in items["disco_items"]["items"]]:
            iq = await self.plugin["xep_0030"].get_info(jid=jid, timeout=self.opts.timeout)
            info = iq["disco_info"]
            if not any(i[0] == "store" and i[1] == "file" for i in info["identities"]):
                continue
            if UPLOAD_NS not in info["features"]:
                continue
            max_size = None
            for form in info.iterables:
                values = form["values"]
                if values.get("FORM_TYPE") in (UPLOAD_NS, [UPLOAD_NS]) and values.get("max-file-size"):
                    max_size = int(values["max-file-size"])
            return jid, max_size
        return None, None

    async def cmd_find_upload(self, _cmd):
        jid, max_size = await self.find_upload_service()
        if jid is None:
            emit("error", cmd="find_upload", text="no upload service")
            return
        emit("upload_service", jid=str(jid), max_size=max_size)

    async def cmd_upload(self, cmd):
        jid, _max_size = await self.find_upload_service()
        if jid is None:
            emit("error", cmd="upload", text="no upload service")
            return
        data = cmd["content"].encode()
        content_type = cmd.get("content_type", "text/plain")
        slot_iq = await self.plugin["xep_0363"].request_slot(jid, cmd["name"], len(data), content_type,
                                                             timeout=self.opts.timeout)
        slot = slot_iq["http_upload_slot"]
        headers = {"Content-Type": content_type}
        for header in slot["put"].xml.findall("{%s}header" % UPLOAD_NS):
            headers[header.get("name")] = header.text or ""
        put_url, get_url = slot["put"]["url"], slot["get"]["url"]
        status = await self.loop.run_in_executor(None, http_put, put_url, data, headers, self.opts)
        emit("uploaded", url=get_url, put_url=put_url, status=status)

    async def cmd_numbered(self, cmd):
        room, prefix = cmd["to"], cmd.get("prefix", "n")
        first, last, window = int(cmd["first"]), int(cmd["last"]), int(cmd.get("window", 100))
        every, mention = int(cmd.get("every", 0)), cmd.get("mention", "")
        nick = next((o.split("/", 1)[1] for o in self.joined if o.startswith(room + "/")), None)
        if nick is None:
            emit("error", cmd="numbered", text="not joined to " + room)
            return
        waiting = {"nick": nick, "bodies": set(), "event": asyncio.Event()}
        self.echoes[room] = waiting

        def body(i):
            return prefix + str(i) + (" " + mention if every and i % every == 0 else "")

        echoed = first - 1  # every body up to here came back from the room
        sent = first - 1
        try:
            while echoed < last:
                while sent < last and sent - echoed < window:
                    sent += 1
                    self.make_message(mto=room, mbody=body(sent), mtype="groupchat").send()
                waiting["event"].clear()
                while echoed < sent and body(echoed + 1) in waiting["bodies"]:
                    waiting["bodies"].discard(body(echoed + 1))
                    echoed += 1
                    if echoed % 100 == 0:
                        emit("numbered_progress", echoed=echoed)
                if echoed < sent:
                    await asyncio.wait_for(waiting["event"].wait(), self.opts.timeout)
        finally:
            self.echoes.pop(room, None)
        emit("numbered", last=last)

    async def cmd_archive(self, cmd):
        room, last_only = cmd["room"], bool(cmd.get("last_only"))
        ids, bodies, after = [], [], None
        while True:
            query_id = self.new_id()
            self.mam_results[query_id] = []
            iq = self.make_iq_set(ito=room)
            query = ET.SubElement(iq.xml, "{%s}query" % MAM_NS, queryid=query_id)
            rsm = ET.SubElement(query, "{%s}set" % RSM_NS)
            ET.SubElement(rsm, "{%s}max" % RSM_NS).text = "1" if last_only else "50"
            if last_only:
                ET.SubElement(rsm, "{%s}before" % RSM_NS)
            elif after:
                ET.SubElement(rsm, "{%s}after" % RSM_NS).text = after
            try:
                answer = await iq.send(timeout=self.opts.timeout)
            finally:
                results = self.mam_results.pop(query_id)
            ids += [r[0] for r in results]
            bodies += [r[1] for r in results]
            fin = answer.xml.find("{%s}fin" % MAM_NS)
            if last_only or not results or fin is None or fin.get("complete") in ("true", "1"):
                break
            after = results[-1][0]
        emit("archive", room=room, count=len(bodies), bodies="\n".join(b or "" for b in bodies))

    async def cmd_ping(self, _cmd):
        await self.plugin["xep_0199"].ping(jid=self.boundjid.domain, timeout=self.opts.timeout)
        emit("pong")

    async def room_query(self, room, ns, payload):
        """Sends an IQ set with `payload` under <query xmlns=ns/> to the room; errors raise IqError."""
        iq = self.make_iq_set(ito=room)
        query = ET.SubElement(iq.xml, "{%s}query" % ns)
        query.append(payload)
        await iq.send(timeout=self.opts.timeout)

    @staticmethod
    def with_reason(element, reason):
        if reason:
            ET.SubElement(element, "reason").text = reason
        return element

    async def cmd_kick(self, cmd):
        item = ET.Element("item", nick=cmd["nick"], role="none")
        await self.room_query(cmd["room"], MUC_NS + "#admin", self.with_reason(item, cmd.get("reason")))
        emit("kicked", room=cmd["room"], nick=cmd["nick"])

    async def cmd_role(self, cmd):
        item = ET.Element("item", nick=cmd["nick"], role=cmd["role"])
        await self.room_query(cmd["room"], MUC_NS + "#admin", self.with_reason(item, cmd.get("reason")))
        emit("role", room=cmd["room"], nick=cmd["nick"], role=cmd["role"])

    async def cmd_affiliation(self, cmd):
        item = ET.Element("item", jid=cmd["jid"], affiliation=cmd["affiliation"])
        await self.room_query(cmd["room"], MUC_NS + "#admin", self.with_reason(item, cmd.get("reason")))
        emit("affiliation", room=cmd["room"], jid=cmd["jid"], affiliation=cmd["affiliation"])

    async def cmd_ban(self, cmd):
        item = ET.Element("item", jid=cmd["jid"], affiliation="outcast")
        await self.room_query(cmd["room"], MUC_NS + "#admin", self.with_reason(item, cmd.get("reason")))
        emit("banned", room=cmd["room"], jid=cmd["jid"])

    async def cmd_destroy(self, cmd):
        destroy = ET.Element("destroy")
        if cmd.get("venue"):
            destroy.set("jid", cmd["venue"])
        await self.room_query(cmd["room"], MUC_NS + "#owner", self.with_reason(destroy, cmd.get("reason")))
        emit("destroyed", room=cmd["room"])

    async def cmd_quit(self, _cmd):
        if self.quitting:
            return
        emit("bye")
        self.quitting = True
        self.disconnect()
        self.loop.call_later(2.0, self.loop.stop)


def http_put(url, data, headers, opts):
    context = ssl.create_default_context(cafile=opts.ca)
    request = urllib.request.Request(url, data=data, headers=headers, method="PUT")
    with urllib.request.urlopen(request, context=context, timeout=opts.timeout) as response:
        return response.status


def read_stdin(peer, loop, queue):
    for line in sys.stdin:
        line = line.strip()
        if line:
            loop.call_soon_threadsafe(queue.put_nowait, line)
    loop.call_soon_threadsafe(queue.put_nowait, None)


async def command_loop(peer, queue):
    while True:
        line = await queue.get()
        if line is None:
            await peer.cmd_quit({})
            return
        try:
            cmd = json.loads(line)
        except json.JSONDecodeError as e:
            emit("error", cmd=None, text="bad JSON: %s" % e)
            continue
        if cmd.get("cmd") == "quit":
            await peer.cmd_quit(cmd)
            continue
        # Commands given before the login wait for it.
        await peer.ready_event.wait()
        # Each command runs on its own so a slow one does not block the next.
        asyncio.ensure_future(peer.run_command(cmd))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--ca", required=True, help="the only CA trusted")
    parser.add_argument("--resource", default="peer")
    parser.add_argument("--direct-tls", action="store_true", help="port 5223 instead of STARTTLS on 5222")
    parser.add_argument("--host", help="server name to dial (default: the JID's domain)")
    parser.add_argument("--timeout", type=float, default=15.0, help="login and per-request timeout")
    opts = parser.parse_args()
    # aiohttp (uploads) trusts the default store: make that the bed CA too.
    os.environ["SSL_CERT_FILE"] = opts.ca
    os.environ.pop("SSL_CERT_DIR", None)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    peer = Peer(opts)
    host = opts.host or slixmpp.JID(opts.jid).domain
    if opts.direct_tls:
        # slixmpp resolves the address itself and takes the port from here.
        peer.default_port = 5223
        peer.connect((host, 5223), use_ssl=True)
    else:
        peer.connect((host, 5222))

    def login_timeout():
        if not peer.ready and not peer.quitting:
            emit("error", cmd="login", text="not logged in after %.0f s" % opts.timeout)
            peer.exit_status = 3
            peer.finish()

    loop.call_later(opts.timeout, login_timeout)
    queue = asyncio.Queue()
    threading.Thread(target=read_stdin, args=(peer, loop, queue), daemon=True).start()
    loop.create_task(command_loop(peer, queue))
    loop.run_forever()
    _events.flush()
    os._exit(peer.exit_status)


if __name__ == "__main__":
    main()
