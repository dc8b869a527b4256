"""Unix stream listeners of the simulated host's tools."""

import os
import socket


def listen_stream(path, backlog=16):
    """Listens on `path` (a stale file there is removed first); only the
    owner may connect."""
    if os.path.lexists(path):
        os.unlink(path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    old_umask = os.umask(0o077)
    try:
        server.bind(path)
    finally:
        os.umask(old_umask)
    os.chmod(path, 0o600)
    server.listen(backlog)
    return server
