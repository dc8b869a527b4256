"""A small single-threaded event loop for the simulated host's services:
readers on sockets and timers, nothing else."""

import heapq
import itertools
import selectors
import time


class Loop:
    def __init__(self):
        self._selector = selectors.DefaultSelector()
        self._timers = []
        self._order = itertools.count()

    def add_reader(self, sock, callback):
        self._selector.register(sock, selectors.EVENT_READ, callback)

    def add_listener(self, listener, on_connection):
        """Accepts every connection on listener and hands it, non-blocking,
        to on_connection."""
        listener.setblocking(False)

        def accept():
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            conn.setblocking(False)
            on_connection(conn)
        self.add_reader(listener, accept)

    def remove_reader(self, sock):
        try:
            self._selector.unregister(sock)
        except (KeyError, ValueError):
            pass

    def call_later(self, seconds, callback):
        heapq.heappush(self._timers, (time.monotonic() + seconds, next(self._order), callback))

    def run(self):
        while True:
            timeout = None
            if self._timers:
                timeout = max(0.0, self._timers[0][0] - time.monotonic())
            for key, _ in self._selector.select(timeout):
                key.data()
            now = time.monotonic()
            while self._timers and self._timers[0][0] <= now:
                _, _, callback = heapq.heappop(self._timers)
                callback()
