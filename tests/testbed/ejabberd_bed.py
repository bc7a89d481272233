"""ejabberd for the test bed (`bed start --server ejabberd`).

Same names, ports, accounts, rooms and upload service as the Prosody bed.
ejabberd runs in the foreground from DIR/ejabberd (config), DIR/ejabberd/spool
and DIR/ejabberd/logs, with an epmd of its own started first so that nothing
outlives the bed. As root ejabberdctl switches to the user ejabberd, so those
directories and a copy of the certificates belong to that user. Accounts and
the members-only room are made over ejabberd's HTTP API on 127.0.0.1:5280.
"""

import json
import os
import pwd
import shutil
import signal
import subprocess
import time
import urllib.request

# The bed script's module (names, ports, spawn, fail), set by the bed script.
bed = None

API_PORT = 5280


def _yaml_str(s):
    return json.dumps(s)  # a JSON string is a valid YAML scalar


def config(root, opts, certfile):
    protocol = ["no_sslv2", "no_sslv3", "no_tlsv1", "no_tlsv1_1"]
    if opts.tls == "1.2":
        protocol.append("no_tlsv1_3")
    elif opts.tls == "1.3":
        protocol.append("no_tlsv1_2")
    profile = opts.profile
    disabled = {"plain-only": ["SCRAM-SHA-1", "SCRAM-SHA-1-PLUS", "SCRAM-SHA-256", "SCRAM-SHA-256-PLUS",
                               "SCRAM-SHA-512", "SCRAM-SHA-512-PLUS"],
                "no-plus": ["SCRAM-SHA-1-PLUS"],
                "sha256-only": ["PLAIN"]}.get(profile, [])
    tls_opts = "    protocol_options: [%s]\n" % ", ".join(_yaml_str(p) for p in protocol)
    c2s = ("  -\n    port: %d\n    ip: \"127.0.0.1\"\n    module: ejabberd_c2s\n"
           "    max_stanza_size: 262144\n" % bed.C2S_PORT)
    if profile == "no-starttls":
        c2s += "    starttls: false\n"
    else:
        c2s += "    starttls: true\n    starttls_required: true\n" + tls_opts
    direct = ""
    if profile != "no-direct-tls":
        direct = ("  -\n    port: %d\n    ip: \"127.0.0.1\"\n    module: ejabberd_c2s\n"
                  "    max_stanza_size: 262144\n    tls: true\n" % bed.DIRECT_TLS_PORT) + tls_opts
    return """# Written by tests/testbed/bed; changed on every start.
hosts: [%(domain)s]
loglevel: info
log_rotate_count: 0
certfiles: [%(cert)s]
ca_file: %(ca)s
s2s_access: none
auth_method: internal
auth_password_format: scram
auth_scram_hash: %(hash)s
disable_sasl_mechanisms: [%(disabled)s]
new_sql_schema: false
acl:
  loopback:
    ip: ["127.0.0.0/8"]
access_rules:
  local:
    allow: all
  c2s:
    allow: all
api_permissions:
  "test bed":
    from: [mod_http_api]
    who:
      ip: "127.0.0.0/8"
    what: "*"
listen:
%(c2s)s%(direct)s  -
    port: %(https)d
    ip: "127.0.0.1"
    module: ejabberd_http
    tls: true
    request_handlers:
      /upload: mod_http_upload
  -
    port: %(api)d
    ip: "127.0.0.1"
    module: ejabberd_http
    request_handlers:
      /api: mod_http_api
modules:
  mod_disco: {}
  mod_roster: {}
  mod_ping: {}
  mod_mam:
    assume_mam_usage: true
    default: always
  mod_muc:
    host: %(muc)s
    access: all
    access_create: all
    access_persistent: all
    access_admin: none
    history_size: 20
    default_room_options:
      mam: true
      persistent: false
  mod_muc_admin: {}
  mod_http_upload:
    host: %(upload)s
    put_url: %(put_url)s
    docroot: %(docroot)s
    max_size: %(limit)d
""" % {
        "domain": _yaml_str(bed.DOMAIN), "cert": _yaml_str(certfile),
        "ca": _yaml_str(os.path.join(root, "certs", "ca.pem")),
        "hash": "sha256" if profile == "sha256-only" else "sha",
        "disabled": ", ".join(_yaml_str(m) for m in ["X-OAUTH2", "DIGEST-MD5"] + disabled),
        "c2s": c2s, "direct": direct, "https": bed.HTTPS_PORT, "api": API_PORT,
        "muc": _yaml_str(bed.MUC), "upload": _yaml_str(bed.UPLOAD),
        "put_url": _yaml_str("https://%s:%d/upload" % (bed.UPLOAD, bed.HTTPS_PORT)),
        "docroot": _yaml_str(os.path.join(root, "upload")), "limit": bed.UPLOAD_LIMIT,
    }


def ctl_config(root):
    return "\n".join([
        "# Written by tests/testbed/bed.",
        # A fixed cookie: no ~/.erlang.cookie is written or shared between beds.
        "ERL_OPTIONS=\"-env ERL_CRASH_DUMP_BYTES 0 -setcookie zell-test-bed\"",
        "EJABBERD_PID_PATH=%s" % os.path.join(root, "ejabberd.pid"),
        "CONTRIB_MODULES_CONF_DIR=%s" % os.path.join(root, "modules.d"),
        "",
    ])


def api(command, args, deadline):
    """Calls one ejabberd command over HTTP; retries while modules load."""
    body = json.dumps(args).encode()
    last = None
    while time.monotonic() < deadline:
        request = urllib.request.Request("http://127.0.0.1:%d/api/%s" % (API_PORT, command), data=body,
                                         headers={"Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=5) as response:
                return response.read().decode()
        except urllib.error.HTTPError as e:
            last = "%s: %s" % (e.code, e.read().decode(errors="replace"))
            if e.code not in (404, 500, 503):
                break
        except OSError as e:
            last = str(e)
        time.sleep(0.05)
    bed.fail("ejabberd API %s failed: %s" % (command, last))


def descendants(pid):
    """Every process below pid (ejabberdctl -> su -> beam.smp -> ...)."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def start(d, opts, state, deadline):
    root = os.path.join(d, "ejabberd")
    shutil.rmtree(root, ignore_errors=True)
    for sub in ("spool", "logs", "upload", "modules.d", "certs"):
        os.makedirs(os.path.join(root, sub))
    name = bed.OTHER if opts.profile == "wrong-cert" else bed.DOMAIN
    for f in ("ca.pem", name + ".full.pem"):
        shutil.copy(os.path.join(opts.cache, "certs", f), os.path.join(root, "certs", f))
    with open(os.path.join(root, "ejabberd.yml"), "w") as f:
        f.write(config(root, opts, os.path.join(root, "certs", name + ".full.pem")))
    with open(os.path.join(root, "ejabberdctl.cfg"), "w") as f:
        f.write(ctl_config(root))
    user = pwd.getpwnam("ejabberd")
    for dirpath, dirnames, filenames in os.walk(root):
        for n in [dirpath] + [os.path.join(dirpath, x) for x in filenames]:
            os.chown(n, user.pw_uid, user.pw_gid)
    os.chmod(root, 0o750)

    epmd = bed.spawn(["epmd", "-address", "127.0.0.1"], os.path.join(d, "epmd.log"))
    state["pids"]["epmd"] = epmd.pid
    bed.save_state(d, state)
    bed.wait_tcp(4369, epmd, deadline, "epmd")
    server = bed.spawn(["ejabberdctl", "--config-dir", root, "--config", os.path.join(root, "ejabberd.yml"),
                        "--ctl-config", os.path.join(root, "ejabberdctl.cfg"),
                        "--spool", os.path.join(root, "spool"), "--logs", os.path.join(root, "logs"),
                        "foreground"], os.path.join(d, "ejabberd.out"))
    state["pids"]["server"] = server.pid
    bed.save_state(d, state)
    ports = [bed.C2S_PORT, bed.HTTPS_PORT, API_PORT] + ([] if opts.profile == "no-direct-tls"
                                                        else [bed.DIRECT_TLS_PORT])
    for port in ports:
        bed.wait_tcp(port, server, deadline, "ejabberd")
    for user_name, password in [(u, bed.password_for(u)) for u in bed.USERS] + opts.extra:
        api("register", {"user": user_name, "host": bed.DOMAIN, "password": password}, deadline)
    api("create_room_with_opts", {"name": "members", "service": bed.MUC, "host": bed.DOMAIN,
                                  "options": [{"name": "members_only", "value": "true"},
                                              {"name": "persistent", "value": "true"}]}, deadline)


def stop(state):
    """Ends the Erlang VM below ejabberdctl's su before su itself, which
    would otherwise leave it running without a parent we know. SIGKILL: a
    graceful stop takes two seconds and the bed keeps nothing."""
    server = state["pids"].get("server")
    if server is None:
        return
    below = descendants(server)
    for pid in below:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in below:
        bed.stop_pid(pid, grace=2.0)
