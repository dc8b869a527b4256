"""Server side of the platform shim's simulated device nodes.

A kind's simulator listens on /sim/run/devnode/<kind>.sock (SOCK_SEQPACKET).
The shim connects there for every open() of a path the kind claims and for
every call about an open node (see sim/README.md, "Device nodes"):

  request  = header (124 bytes) + data
             header: u32 magic "TLXN", u32 op (1 open, 2 call), i32 arg
             (open: the open flags; call: the request code), u32 namelen,
             108 bytes name (call: the node socket's own address)
  answer   = i64 result (>= 0, or -errno) + data

An open that succeeds keeps its connection: it is the program's descriptor.
Packets sent on it are what the program reads; its end is the node's close.
A call comes on a connection of its own and names the node by the address
of that descriptor's socket.

The kind's handler provides:
  open(node)                  -> 0, or the errno that refuses it (node.path,
                                 node.flags, node.pid are set; the kind may
                                 keep its own state in node.state)
  call(node, request, data)   -> (result, answer bytes); result < 0 is -errno
  closed(node)                -> the node is free: the program closed it (or
                                 died), or the kind dropped it
"""

import errno
import os
import socket
import struct

SOCKET_DIR = "/sim/run/devnode"
MAGIC = 0x4E584C54
OP_OPEN = 1
OP_CALL = 2
REQ_WRITE = 1
HEADER = struct.Struct("<IIiI108s")
RESULT = struct.Struct("<q")
MAX_MESSAGE = 1 << 20
PEERCRED = struct.Struct("3i")


class Node:
    """One open node: the program's descriptor and the kind's state."""

    def __init__(self, server, conn, path, flags, pid):
        self.server = server
        self.conn = conn
        self.path = path
        self.flags = flags
        self.pid = pid
        self.state = None
        self.alive = True
        self.dropped = False


class Server:
    def __init__(self, loop, kind, handler):
        self.loop = loop
        self.kind = kind
        self.handler = handler
        self.nodes = {}  # node socket address -> Node
        os.makedirs(SOCKET_DIR, exist_ok=True)
        self.path = os.path.join(SOCKET_DIR, kind + ".sock")
        if os.path.lexists(self.path):
            os.unlink(self.path)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        # Bound at its own name: the shim knows its nodes by their peer's
        # address, which is the name bound, not one renamed to later.
        old_umask = os.umask(0o077)
        try:
            self.listener.bind(self.path)
        finally:
            os.umask(old_umask)
        self.listener.listen(64)
        loop.add_listener(self.listener, self._accepted)

    def send(self, node, packet):
        """Queues one packet for the program to read; False when it cannot."""
        if not node.alive:
            return False
        try:
            node.conn.send(packet)
            return True
        except OSError:
            return False

    def drop(self, node):
        """The node stops working: the program's reads and calls fail with
        ENODEV until it closes it. The node is free again at once (the
        handler's closed() is told, with node.dropped set)."""
        if node.alive:
            node.dropped = True
            self._forget(node)
            self.handler.closed(node)

    def _accepted(self, conn):
        self.loop.add_reader(conn, lambda: self._first_message(conn))

    def _first_message(self, conn):
        self.loop.remove_reader(conn)
        try:
            message = conn.recv(MAX_MESSAGE)
        except OSError:
            message = b""
        if len(message) < HEADER.size:
            conn.close()
            return
        magic, op, arg, namelen, name = HEADER.unpack_from(message)
        data = message[HEADER.size:]
        if magic != MAGIC or op not in (OP_OPEN, OP_CALL):
            conn.close()
            return
        if op == OP_OPEN:
            self._open(conn, arg, data)
        else:
            self._call(conn, arg, name[:min(namelen, len(name))], data)

    def _open(self, conn, flags, data):
        path = data.decode("utf-8", "replace")
        pid = PEERCRED.unpack(conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED,
                                              PEERCRED.size))[0]
        node = Node(self, conn, path, flags, pid)
        err = self.handler.open(node)
        if err:
            self._answer(conn, -err)
            conn.close()
            return
        self.nodes[conn.getpeername()] = node
        self._answer(conn, 0)
        self.loop.add_reader(conn, lambda: self._node_readable(node))

    def _call(self, conn, request, name, data):
        node = self.nodes.get(name)
        if node is None:
            result, answer = -errno.ENODEV, b""
        else:
            result, answer = self.handler.call(node, request, data)
        self._answer(conn, result, answer)
        conn.close()

    def _node_readable(self, node):
        try:
            data = node.conn.recv(MAX_MESSAGE)
        except OSError:
            data = b""
        if data:
            # A packet that bypassed the shim's write() (writev, stdio):
            # taken as a write that cannot be refused.
            self.handler.call(node, REQ_WRITE, data)
            return
        self._forget(node)
        self.handler.closed(node)

    def _forget(self, node):
        if not node.alive:
            return
        node.alive = False
        self.loop.remove_reader(node.conn)
        self.nodes = {k: v for k, v in self.nodes.items() if v is not node}
        node.conn.close()

    @staticmethod
    def _answer(conn, result, data=b""):
        try:
            conn.send(RESULT.pack(result) + data)
        except OSError:
            pass
