#!/usr/bin/python3
"""Walks one application's accessible tree over AT-SPI, as a screen reader
would, and prints every object it reaches as one JSON line.

  atspi_walk.py --pid PID [--timeout SECONDS] [--most-children N]

Waits until the application of process PID is on the accessibility bus
(up to --timeout seconds), then prints, depth first from the application:

  {"depth":N,"role":"list item","name":..,"description":..,"states":[..]}

and at the end {"event":"done","objects":N}; {"event":"error","text":..}
and exit status 1 when the application does not show up. Of an object with
more than --most-children children (a long list) only the first ones are
walked.
"""
import argparse
import json
import sys
import time

import pyatspi
from gi.repository import GLib


def emit(obj):
    print(json.dumps(obj, ensure_ascii=False), flush=True)


def find_application(pid, timeout):
    deadline = time.monotonic() + timeout
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except GLib.Error:
                continue
        if time.monotonic() > deadline:
            return None
        time.sleep(0.1)


def states_of(node):
    # STATE_FOCUSABLE -> "focusable", as screen readers say them
    return sorted(str(state)[len("STATE_"):].lower() for state in node.getState().getStates())


def walk(node, depth, most_children, counter):
    counter[0] += 1
    emit({
        "depth": depth,
        "role": node.getRoleName(),
        "name": node.name or "",
        "description": node.description or "",
        "states": states_of(node),
    })
    for i in range(min(node.childCount, most_children)):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, most_children, counter)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--timeout", type=float, default=20.0)
    parser.add_argument("--most-children", type=int, default=200)
    args = parser.parse_args()
    # Each call waits at most this long for the application to answer.
    pyatspi.setTimeout(5000, 15000)
    app = find_application(args.pid, args.timeout)
    if app is None:
        emit({"event": "error", "text": "no application of pid %d on the accessibility bus" % args.pid})
        return 1
    counter = [0]
    walk(app, 0, args.most_children, counter)
    emit({"event": "done", "objects": counter[0]})
    return 0


if __name__ == "__main__":
    sys.exit(main())
