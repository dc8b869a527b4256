"""Unix stream listeners of the simulated host's tools."""

import os
import socket


def listen_stream(path, backlog=16):
    """Listens on `path` (a stale file there is replaced); only the owner
    may connect. The socket is bound beside it and renamed into place once
    it listens, so that whoever sees the file can connect at once."""
    temp = "%s.%d.new" % (path, os.getpid())
    if os.path.lexists(temp):
        os.unlink(temp)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    old_umask = os.umask(0o077)
    try:
        server.bind(temp)
    finally:
        os.umask(old_umask)
    os.chmod(temp, 0o600)
    server.listen(backlog)
    os.rename(temp, path)
    return server
