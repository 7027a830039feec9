# Shared helpers of the script's tests: a loopback client run beside the polling server, and small audio
# files made on the spot.

import socket
import threading
import time
import wave

import fake_live

fake_live.install_live_module()
PACKAGE = fake_live.load_script_package()


def write_wav(path, seconds=10.0, rate=8000):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(b"\x00\x00" * int(seconds * rate))
    return path


class Client(threading.Thread):
    """Sends chunks (bytes) to 127.0.0.1:port, pausing pause seconds between them, optionally ends its
    sending side, then reads everything until the server closes. received holds what came back."""

    def __init__(self, port, chunks, pause=0.0, shutdown=False, timeout=10.0):
        threading.Thread.__init__(self, daemon=True)
        self.port, self.chunks, self.pause, self.shutdown, self.timeout = port, chunks, pause, shutdown, timeout
        self.received = b""
        self.error = None

    def run(self):
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=self.timeout) as sock:
                for index, chunk in enumerate(self.chunks):
                    if index and self.pause:
                        time.sleep(self.pause)
                    sock.sendall(chunk)
                if self.shutdown:
                    sock.shutdown(socket.SHUT_WR)
                while True:
                    data = sock.recv(65536)
                    if not data:
                        break
                    self.received += data
        except OSError as error:
            self.error = error


def serve_until_done(server, clients, song=None, seconds=10.0):
    """Polls server (and ticks the fake song) until every client thread has finished."""
    stop_at = time.monotonic() + seconds
    while any(client.is_alive() for client in clients) and time.monotonic() < stop_at:
        if song is not None:
            song.tick()
        server.poll()
        time.sleep(0.002)
    for client in clients:
        client.join(1.0)


def run_job(result, song, max_ticks=200):
    """Runs a reply-or-job from handle_request to its reply, ticking the fake song between steps."""
    if isinstance(result, dict):
        return result
    for _ in range(max_ticks):
        try:
            next(result)
        except StopIteration as done:
            return done.value
        song.tick()
    raise AssertionError("the job didn't finish")


class Access(object):
    def __init__(self, song):
        self._song = song

    def song(self):
        return self._song

    def make_warp_marker(self, seconds, beat):
        return fake_live.WarpMarker(seconds, beat)

    def show_message(self, text):
        pass
