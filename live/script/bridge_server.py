# A TCP server for Tiklo's one-line JSON requests that never blocks its caller.
#
# Live's API may only be used from Live's main thread, and that thread must never wait, so the server has no
# thread of its own: the control surface calls poll() from its periodic update (about ten times a second),
# and poll() only does what the sockets allow without waiting.
#
# One connection carries one request line and one reply line. A handler turns the request into either a
# reply (a dict) or a job: a generator advanced once per poll, whose return value is the reply. That lets
# work that needs Live to catch up (Live applies some changes a tick later) spread over several polls.

import errno
import json
import socket
import time
import traceback

DEFAULT_PORT = 9927
LOOPBACK = "127.0.0.1"

MAX_REQUEST_BYTES = 1024 * 1024
READ_SECONDS = 5.0
WRITE_SECONDS = 5.0
# The program waits 120 s for the reply to a send; answering a little earlier lets it read why.
JOB_SECONDS = 115.0
MAX_CONNECTIONS = 8
RECV_BYTES = 65536
RECVS_PER_POLL = 8
RETRY_LISTEN_SECONDS = 5.0

# EWOULDBLOCK/EAGAIN and their Windows spelling (WSAEWOULDBLOCK 10035); a reset by the peer (10054 on
# Windows) just ends that connection.
_WOULD_BLOCK = set([errno.EAGAIN, errno.EWOULDBLOCK, errno.EINTR, 10035])


def _would_block(error):
    return isinstance(error, (BlockingIOError, InterruptedError)) or getattr(error, "errno", None) in _WOULD_BLOCK


def _parse_int(text):
    # A request has no business with huge integers, and converting a long run of digits takes quadratic
    # time on older Pythons; a float reads them in linear time and the checks downstream reject it.
    if len(text) > 18:
        return float(text)
    return int(text)


def parse_request_line(data):
    """Returns the request in data (bytes, without the line feed) as a dict, or None when it is not one
    JSON object in UTF-8; None means the request is refused without a reply."""
    try:
        text = bytes(data).decode("utf-8")
        request = json.loads(text, parse_int=_parse_int)
    except Exception:
        # ValueError for bad JSON or UTF-8, RecursionError for absurd nesting; both mean "not ours".
        return None
    if not isinstance(request, dict):
        return None
    return request


def encode_reply(reply):
    """The reply as one line of UTF-8 JSON with its line feed; a reply that can't be written becomes an
    error reply instead of an exception."""
    try:
        text = json.dumps(reply, ensure_ascii=False, allow_nan=False, separators=(",", ":"))
    except (TypeError, ValueError) as error:
        text = json.dumps({"ok": False, "error": "The Tiklo script couldn't write its reply: %s" % error})
    # A stray surrogate (never valid UTF-8) becomes "?" rather than an exception.
    return (text + "\n").encode("utf-8", "replace")


def failure(text):
    return {"ok": False, "error": text}


class _Connection(object):
    READING = 0
    RUNNING = 1
    WRITING = 2

    def __init__(self, sock, now):
        self.sock = sock
        self.state = _Connection.READING
        self.buffer = bytearray()
        self.has_started = False
        self.deadline = now + READ_SECONDS
        self.job = None
        self.out = b""


class BridgeServer(object):
    """Listens on 127.0.0.1 at port (0 picks a free one) and answers each request line through handler.

    handler(request) gets a dict and returns a reply dict or a generator (see above). Every exception from
    the handler or a job is turned into an "ok": false reply. log(text) receives problems worth a line in
    Live's log. Only one job runs at a time; a second one is answered as busy.
    """

    def __init__(self, handler, port=DEFAULT_PORT, log=None, clock=None):
        self._handler = handler
        self._requested_port = port
        self._log = log if log is not None else (lambda text: None)
        self._clock = clock if clock is not None else time.monotonic
        self._listener = None
        self._connections = []
        self._next_listen_try = 0.0
        self._job_running = False

    # ------------------------------------------------------------------ public

    def listen(self):
        """Opens the listening socket when it isn't open; True when the server is listening."""
        if self._listener is not None:
            return True
        self._next_listen_try = self._clock() + RETRY_LISTEN_SECONDS
        listener = None
        try:
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if hasattr(socket, "SO_EXCLUSIVEADDRUSE"):
                # Windows: without this a second program could bind the same port beside us.
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_EXCLUSIVEADDRUSE, 1)
            else:
                listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            listener.bind((LOOPBACK, self._requested_port))
            listener.listen(MAX_CONNECTIONS)
            listener.setblocking(False)
        except Exception as error:
            self._log("Tiklo can't listen on port %d: %s" % (self._requested_port, error))
            if listener is not None:
                listener.close()
            return False
        self._listener = listener
        return True

    @property
    def port(self):
        """The port listened on, or 0 when not listening."""
        if self._listener is None:
            return 0
        return self._listener.getsockname()[1]

    def poll(self):
        """Does whatever the sockets allow without waiting: accepts, reads, runs one step of a job,
        writes. Call it from Live's main thread; it never raises."""
        try:
            if self._listener is None and self._clock() >= self._next_listen_try:
                self.listen()
            self._accept()
            for connection in list(self._connections):
                self._serve(connection)
        except Exception:
            self._log("Tiklo's server hit a problem: " + traceback.format_exc())

    def close(self):
        """Closes every socket; a running job is dropped."""
        for connection in list(self._connections):
            self._drop(connection)
        if self._listener is not None:
            try:
                self._listener.close()
            except OSError:
                pass
            self._listener = None

    # ------------------------------------------------------------------ details

    def _accept(self):
        if self._listener is None:
            return
        for _ in range(MAX_CONNECTIONS):
            try:
                sock, _address = self._listener.accept()
            except OSError as error:
                if not _would_block(error):
                    self._log("Tiklo couldn't accept a connection: %s" % error)
                return
            if len(self._connections) >= MAX_CONNECTIONS:
                sock.close()
                continue
            try:
                sock.setblocking(False)
            except OSError:
                sock.close()
                continue
            self._connections.append(_Connection(sock, self._clock()))

    def _serve(self, connection):
        if connection.state == _Connection.READING:
            self._read(connection)
        elif connection.state == _Connection.RUNNING:
            self._step(connection)
        if connection.state == _Connection.WRITING:
            self._write(connection)

    def _read(self, connection):
        closed = False
        for _ in range(RECVS_PER_POLL):
            try:
                chunk = connection.sock.recv(RECV_BYTES)
            except OSError as error:
                if _would_block(error):
                    break
                self._drop(connection)
                return
            if not chunk:
                closed = True
                break
            connection.buffer.extend(chunk)
            if not connection.has_started:
                start = chunk.lstrip()[:1]
                if start and start != b"{":
                    # Not a JSON object (a browser's "GET / HTTP/1.1", say): refused, no reply.
                    self._drop(connection)
                    return
                connection.has_started = bool(start)
            if b"\n" in chunk:
                break
            if len(connection.buffer) > MAX_REQUEST_BYTES:
                self._reply(connection, failure("The request is too long."))
                return

        end = connection.buffer.find(b"\n")
        if end < 0:
            if len(connection.buffer) > MAX_REQUEST_BYTES:
                self._reply(connection, failure("The request is too long."))
            elif closed and connection.buffer.strip():
                # The peer ended its side without a line feed: what came is the request.
                self._answer(connection, bytes(connection.buffer))
            elif closed:
                self._drop(connection)
            elif self._clock() >= connection.deadline:
                self._reply(connection, failure("The request didn't arrive in time."))
            return
        if end > MAX_REQUEST_BYTES:
            self._reply(connection, failure("The request is too long."))
            return
        self._answer(connection, bytes(connection.buffer[:end]))

    def _answer(self, connection, line):
        connection.buffer = bytearray()
        request = parse_request_line(line)
        if request is None:
            self._drop(connection)
            return
        try:
            result = self._handler(request)
        except Exception as error:
            self._log("Tiklo couldn't handle a request: " + traceback.format_exc())
            result = failure("The Tiklo script failed: %s" % error)
        if isinstance(result, dict):
            self._reply(connection, result)
            return
        if self._job_running:
            if hasattr(result, "close"):
                result.close()
            self._reply(connection, failure("Live is still busy with the last track. Try again in a moment."))
            return
        self._job_running = True
        connection.job = result
        connection.state = _Connection.RUNNING
        connection.deadline = self._clock() + JOB_SECONDS

    def _step(self, connection):
        if self._clock() >= connection.deadline:
            self._finish_job(connection)
            self._reply(connection, failure("Live took too long with the track."))
            return
        try:
            next(connection.job)
        except StopIteration as done:
            self._finish_job(connection)
            reply = done.value if isinstance(done.value, dict) else failure("The Tiklo script gave no answer.")
            self._reply(connection, reply)
        except Exception as error:
            self._log("Tiklo failed while placing a track: " + traceback.format_exc())
            self._finish_job(connection)
            self._reply(connection, failure("The Tiklo script failed: %s" % error))

    def _finish_job(self, connection):
        job = connection.job
        connection.job = None
        self._job_running = False
        if job is not None:
            try:
                job.close()
            except Exception:
                pass

    def _reply(self, connection, reply):
        connection.out = encode_reply(reply)
        connection.state = _Connection.WRITING
        connection.deadline = self._clock() + WRITE_SECONDS

    def _write(self, connection):
        while connection.out:
            try:
                sent = connection.sock.send(connection.out)
            except OSError as error:
                if _would_block(error) and self._clock() < connection.deadline:
                    return
                self._drop(connection)
                return
            connection.out = connection.out[sent:]
        self._drop(connection, finished=True)

    def _drop(self, connection, finished=False):
        if connection.job is not None:
            self._finish_job(connection)
        if connection in self._connections:
            self._connections.remove(connection)
        sock = connection.sock
        try:
            if finished:
                # Unread bytes left in the socket make some systems reset the connection on close, which
                # can throw away the reply before the peer reads it; read them off and end our side first.
                for _ in range(RECVS_PER_POLL):
                    try:
                        if not sock.recv(RECV_BYTES):
                            break
                    except OSError:
                        break
                sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        try:
            sock.close()
        except OSError:
            pass
