#!/usr/bin/python3
"""A lively room occupant for the demo (scripts/demo-server).

  demo_peer.py --jid user1@example.test --password PW --ca CA.pem --nick alice
               --room lobby@conference.example.test [--room ...]
               [--demo-nick demo] [--image-url URL] [--interval S] [--phase N]
               [--opening]

Joins the rooms and, every --interval seconds, says the next line of its
script in one of them, in turn: plain text, Markdown with a link, a reply to
the room's latest message (reply with a quoted fallback), a mention of the
demo user, an image link, and a private message to the demo user's occupant.
When the demo user mentions this peer's nick it answers with a reply, and it
answers private messages. With --opening it first says one line of each
kind in the first room, so that the room's history shows them all to whoever
joins next; it logs "opening lines sent" then. Reconnects when the
connection drops. Writes a log line per message to stdout.
"""

import argparse
import asyncio
import itertools
import os
import random
import sys
import time

import slixmpp
from slixmpp.xmlstream import ET

MUC_NS = "http://jabber.org/protocol/muc"
REPLY_NS = "urn:xmpp:reply:0"
FALLBACK_NS = "urn:xmpp:fallback:0"
SID_NS = "urn:xmpp:sid:0"

PLAIN_LINES = [
    "Good morning, everyone!",
    "Has anybody tried the new build yet?",
    "Coffee break in five minutes.",
    "I pushed the fix for the flaky test, please have a look.",
    "It is raining here again.",
]
MARKDOWN_LINES = [
    "**Release notes** are up: *small* fixes and a `--verbose` flag, see https://xmpp.org/extensions/xep-0461.html",
    "Checklist:\n- **build** passes\n- tests *green*\n- docs at https://xmpp.org/rfcs/rfc6120.html",
    "Use `git log --oneline` and read https://xmpp.org/extensions/xep-0045.html for the room rules",
]
REPLY_LINES = ["Agreed!", "Good point, let me check.", "Ha, same here.", "Thanks, that helps."]


def without_reply_fallback(xml, body):
    """The body without the quoted text of a reply (offsets in UTF-8 bytes)."""
    for fallback in xml.findall("{%s}fallback" % FALLBACK_NS):
        if fallback.get("for") != REPLY_NS:
            continue
        part = fallback.find("{%s}body" % FALLBACK_NS)
        if part is None:
            return body
        raw = body.encode()
        try:
            start, end = int(part.get("start", "0")), int(part.get("end", "0"))
        except ValueError:
            return body
        if 0 <= start <= end <= len(raw):
            return (raw[:start] + raw[end:]).decode(errors="replace").lstrip("\n")
        return body
    return body


def log(text):
    print(time.strftime("%H:%M:%S ") + text, flush=True)


class DemoPeer(slixmpp.ClientXMPP):
    def __init__(self, opts):
        super().__init__(opts.jid + "/demo-peer", opts.password)
        self.opts = opts
        self.ca_certs = opts.ca
        self.latest = {}  # room -> (nick, stanza id by the room, body) of its latest message
        self.occupants = {room: set() for room in opts.room}
        self.step = itertools.count(opts.phase)
        self.add_event_handler("session_start", self.on_session_start)
        self.add_event_handler("message", self.on_message)
        self.add_event_handler("presence", self.on_presence)
        self.add_event_handler("disconnected", self.on_disconnected)
        self.add_event_handler("connection_failed", lambda e: log("connection failed: %s" % e))
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0199")
        self.talker = None
        self.opened = False

    async def on_session_start(self, _event):
        self.send_presence()
        for room in self.opts.room:
            pres = self.make_presence(pto="%s/%s" % (room, self.opts.nick))
            x = ET.SubElement(pres.xml, "{%s}x" % MUC_NS)
            ET.SubElement(x, "{%s}history" % MUC_NS, maxstanzas="0")
            pres.send()
        log("logged in as %s, joining %s" % (self.boundjid, ", ".join(self.opts.room)))
        if self.talker is None or self.talker.done():
            self.talker = asyncio.ensure_future(self.talk())
        if self.opts.opening and not self.opened:
            self.opened = True
            asyncio.ensure_future(self.opening_lines())

    def on_disconnected(self, reason):
        log("disconnected (%s); reconnecting in 2 s" % reason)
        self.loop.call_later(2, lambda: self.connect(("example.test", 5222)))

    def on_presence(self, pres):
        room, nick = pres["from"].bare, pres["from"].resource
        if room not in self.occupants or not nick:
            return
        if pres["type"] == "unavailable":
            self.occupants[room].discard(nick)
        elif pres["type"] != "error":
            self.occupants[room].add(nick)

    def on_groupchat(self, msg):
        room, nick, body = msg["from"].bare, msg["from"].resource, msg["body"]
        if room not in self.occupants or not body:
            return
        sid = None
        for element in msg.xml.findall("{%s}stanza-id" % SID_NS):
            if element.get("by") == room:
                sid = element.get("id")
        if sid:
            self.latest[room] = (nick, sid, without_reply_fallback(msg.xml, body))
        if nick == self.opts.demo_nick and self.opts.nick.lower() in body.lower() and sid:
            self.send_reply(room, nick, sid, body, "You called, %s? I am here." % nick)

    def on_message(self, msg):
        if msg["type"] == "groupchat":
            self.on_groupchat(msg)
            return
        if msg["type"] != "chat" or not msg["body"]:
            return
        if msg["from"].bare in self.occupants:  # a private message from an occupant
            log("private message from %s: %s" % (msg["from"], msg["body"]))
            reply = self.make_message(mto=msg["from"], mbody="Got your note: " + msg["body"], mtype="chat")
            ET.SubElement(reply.xml, "{%s#user}x" % MUC_NS)
            reply.send()

    # -------------------------------------------------------------- what it says

    def send_room(self, room, body):
        self.make_message(mto=room, mbody=body, mtype="groupchat").send()
        log("%s <- %s" % (room, body.replace("\n", " / ")))

    def send_reply(self, room, nick, sid, original, text):
        # A reply with a quoted fallback; offsets count the UTF-8 bytes of the
        # body, and the quote ends before its closing line feed.
        quoted = "> " + original.replace("\n", "\n> ")
        fallback = "%s\n%s\n" % (nick, quoted)
        body = fallback + text
        msg = self.make_message(mto=room, mbody=body, mtype="groupchat")
        ET.SubElement(msg.xml, "{%s}reply" % REPLY_NS, to="%s/%s" % (room, nick), id=sid)
        fb = ET.SubElement(msg.xml, "{%s}fallback" % FALLBACK_NS, {"for": REPLY_NS})
        ET.SubElement(fb, "{%s}body" % FALLBACK_NS, start="0", end=str(len(fallback.encode()) - 1))
        msg.send()
        log("%s <- reply to %s: %s" % (room, nick, text))

    def say_next(self):
        n = next(self.step)
        room = self.opts.room[n % len(self.opts.room)]
        kind = n % 6
        if kind == 0:
            self.send_room(room, random.choice(PLAIN_LINES))
        elif kind == 1:
            self.send_room(room, random.choice(MARKDOWN_LINES))
        elif kind == 2:
            latest = self.latest.get(room)
            if latest:
                self.send_reply(room, latest[0], latest[1], latest[2], random.choice(REPLY_LINES))
            else:
                self.send_room(room, "Quiet in here today.")
        elif kind == 3:
            self.send_room(room, "%s: what do you think about the new theme?" % self.opts.demo_nick)
        elif kind == 4:
            self.send_room(room, "Look at this picture: %s" % self.opts.image_url)
        else:
            if self.opts.demo_nick in self.occupants[room]:
                msg = self.make_message(mto="%s/%s" % (room, self.opts.demo_nick),
                                        mbody="Psst, %s, a private word from %s." % (self.opts.demo_nick,
                                                                                     self.opts.nick),
                                        mtype="chat")
                ET.SubElement(msg.xml, "{%s#user}x" % MUC_NS)
                msg.send()
                log("%s/%s <- private message" % (room, self.opts.demo_nick))
            else:
                self.send_room(room, "Where is %s today?" % self.opts.demo_nick)

    async def opening_lines(self):
        # Paced so that the room's copy of each line (with its stanza id, for
        # the reply) is back before the next one.
        room = self.opts.room[0]
        await asyncio.sleep(1)
        self.send_room(room, random.choice(PLAIN_LINES))
        await asyncio.sleep(0.5)
        self.send_room(room, "Look at this picture: %s" % self.opts.image_url)
        await asyncio.sleep(0.5)
        self.send_room(room, MARKDOWN_LINES[0])
        await asyncio.sleep(0.5)
        latest = self.latest.get(room)
        if latest:
            self.send_reply(room, latest[0], latest[1], latest[2], random.choice(REPLY_LINES))
        await asyncio.sleep(0.5)
        self.send_room(room, "%s: what do you think about the new theme?" % self.opts.demo_nick)
        await asyncio.sleep(0.5)
        log("opening lines sent")

    async def talk(self):
        await asyncio.sleep(self.opts.interval / 2)
        while True:
            if self.is_connected():
                try:
                    self.say_next()
                except Exception as e:  # keep talking whatever one message did
                    log("could not send: %s" % e)
            await asyncio.sleep(self.opts.interval)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--nick", required=True)
    parser.add_argument("--room", action="append", required=True)
    parser.add_argument("--demo-nick", default="demo")
    parser.add_argument("--image-url", default="https://images.example.test:8443/zell.png")
    parser.add_argument("--interval", type=float, default=12.0)
    parser.add_argument("--phase", type=int, default=0)
    parser.add_argument("--opening", action="store_true")
    opts = parser.parse_args()
    os.environ["SSL_CERT_FILE"] = opts.ca
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    peer = DemoPeer(opts)
    peer.connect(("example.test", 5222))
    loop.run_forever()


if __name__ == "__main__":
    sys.exit(main())
