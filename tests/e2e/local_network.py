"""A network of one machine for a real-window test, that notes everything reaching it.

enter() moves the test's process (and so the driver and the program it starts) into network and
mount namespaces of its own: only the loopback exists there, /etc/resolv.conf names a resolver on
it, and that resolver answers every name with 127.0.0.1 and notes the name. Nothing can leave. A server on the
loopback notes every connection it accepts and answers each request with an empty picture that
any origin may read. A name looked up or a connection made from the program therefore shows in
the notes, whatever part of WebKit made it.
"""
import base64
import ctypes
import errno
import os
import socket
import socketserver
import struct
import subprocess
import tempfile
import threading

CLONE_NEWNS = 0x00020000
CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000
MS_BIND = 4096
MS_REC = 16384
MS_PRIVATE = 1 << 18

# A 1×1 PNG picture.
PIXEL = base64.b64decode("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==")


class Unavailable(Exception):
    """The system lets this process make no namespaces."""


def _check(result, what):
    if result != 0:
        code = ctypes.get_errno()
        raise Unavailable(f"{what}: {os.strerror(code)}")


def enter():
    """Moves this process into new network and mount namespaces (as root, or as the root of a new
    user namespace otherwise), brings the loopback up and points the system's resolver at it.
    Call it before any thread starts."""
    libc = ctypes.CDLL(None, use_errno=True)
    uid, gid = os.geteuid(), os.getegid()
    if uid == 0:
        _check(libc.unshare(CLONE_NEWNET | CLONE_NEWNS), "unshare")
    else:
        _check(libc.unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS), "unshare")
        with open("/proc/self/setgroups", "w") as f:
            f.write("deny")
        with open("/proc/self/uid_map", "w") as f:
            f.write(f"0 {uid} 1")
        with open("/proc/self/gid_map", "w") as f:
            f.write(f"0 {gid} 1")
    # What is mounted here stays here.
    _check(libc.mount(b"none", b"/", None, MS_REC | MS_PRIVATE, None), "mount --make-rprivate /")
    # The loopback, an address of its own besides it (the system's resolver looks no name up on a
    # machine with none: AI_ADDRCONFIG) and a default route (without one GLib, and WebKit with it,
    # take the machine for offline and try nothing).
    for command in (["link", "set", "lo", "up"], ["address", "add", "10.255.0.1/32", "dev", "lo"],
                    ["route", "add", "default", "dev", "lo"]):
        subprocess.run(["ip"] + command, check=True)
    resolv = tempfile.NamedTemporaryFile("w", prefix="tovalin-resolv-", delete=False)
    resolv.write("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
    resolv.close()
    os.chmod(resolv.name, 0o644)
    _check(libc.mount(resolv.name.encode(), b"/etc/resolv.conf", None, MS_BIND, None), "mount resolv.conf")
    os.unlink(resolv.name)


def _name_of(query):
    """The question's name and type in a DNS query, or None."""
    labels, at = [], 12
    while at < len(query):
        length = query[at]
        if length == 0:
            if at + 5 > len(query):
                return None
            return ".".join(labels).lower(), struct.unpack(">H", query[at + 1:at + 3])[0], at + 5
        if length & 0xC0:
            return None
        labels.append(query[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    return None


def _answer(query, question_end, qtype):
    """An answer to one question: 127.0.0.1 for an address of IPv4, no record for any other."""
    ident = query[:2]
    flags = 0x8180  # a response, recursion desired and available, no error
    answers = b""
    if qtype == 1:
        answers = b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 60, 4) + socket.inet_aton("127.0.0.1")
    header = ident + struct.pack(">HHHHH", flags, 1, 1 if answers else 0, 0, 0)
    return header + query[12:question_end] + answers


class Notes:
    """What reached the machine's resolver and server, in order; read and written from threads."""

    def __init__(self):
        self.lock = threading.Lock()
        self.names = []        # names looked up
        self.connections = []  # (port, first line of the request, or "" when none came)

    def add(self, kind, item):
        with self.lock:
            getattr(self, kind).append(item)

    def names_with(self, word):
        with self.lock:
            return [name for name in self.names if word in name]

    def all(self):
        with self.lock:
            return {"names": list(self.names), "connections": list(self.connections)}


class LocalNetwork:
    """The resolver on 127.0.0.1:53 and a recording server on a free port of the loopback (and on
    ports 80 and 443 when they are free), each on threads of its own, until close()."""

    def __init__(self):
        self.notes = Notes()
        self._servers = []
        self._resolver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._resolver.bind(("127.0.0.1", 53))
        threading.Thread(target=self._resolve, daemon=True).start()
        self.port = self._serve(0)
        for port in (80, 443):
            try:
                self._serve(port)
            except OSError as e:
                if e.errno != errno.EADDRINUSE:
                    raise

    def _resolve(self):
        while True:
            try:
                query, client = self._resolver.recvfrom(4096)
            except OSError:
                return
            question = _name_of(query)
            if question is None:
                continue
            name, qtype, end = question
            self.notes.add("names", name)
            self._resolver.sendto(_answer(query, end, qtype), client)

    def _serve(self, port):
        notes = self.notes

        class Handler(socketserver.BaseRequestHandler):
            def handle(self):
                self.request.settimeout(5)
                try:
                    first = self.request.recv(4096).split(b"\r\n", 1)[0].decode("latin-1")
                except OSError:
                    first = ""
                # A TLS greeting is no text: only its first bytes are noted.
                notes.add("connections", (self.server.server_address[1], first[:60]))
                if first:
                    self.request.sendall(b"HTTP/1.1 200 OK\r\nAccess-Control-Allow-Origin: *\r\n"
                                         b"Content-Type: image/png\r\nConnection: close\r\n"
                                         b"Content-Length: %d\r\n\r\n" % len(PIXEL) + PIXEL)

        server = socketserver.ThreadingTCPServer(("127.0.0.1", port), Handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self._servers.append(server)
        return server.server_address[1]

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()
        self._resolver.close()
