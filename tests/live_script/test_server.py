import json
import time
import unittest

import support
from Tiklo import bridge_server
from Tiklo.bridge_server import BridgeServer


def echo_handler(request):
    if request.get("cmd") == "boom":
        raise ValueError("boom")
    return {"ok": True, "echo": request}


class FakeClock(object):
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class ServerTest(unittest.TestCase):
    def setUp(self):
        self.log = []
        self.clock = None
        self.server = BridgeServer(echo_handler, port=0, log=self.log.append)
        self.assertTrue(self.server.listen())
        self.port = self.server.port

    def tearDown(self):
        self.server.close()

    def exchange(self, chunks, refused=False, **options):
        client = support.Client(self.port, chunks, **options)
        client.start()
        support.serve_until_done(self.server, [client])
        if not refused:
            # A refused peer may find its connection reset while it is still sending.
            self.assertIsNone(client.error)
        return client.received

    def reply_to(self, chunks, **options):
        received = self.exchange(chunks, **options)
        self.assertTrue(received.endswith(b"\n"), received[:200])
        self.assertEqual(received.count(b"\n"), 1)
        return json.loads(received.decode("utf-8"))

    def test_listens_on_loopback_only(self):
        self.assertEqual(self.server._listener.getsockname()[0], "127.0.0.1")

    def test_answers_one_line_and_ignores_what_follows_it(self):
        reply = self.reply_to([b'{"cmd": "hi", "n": 1}\n{"cmd": "second"}\n'])
        self.assertEqual(reply, {"ok": True, "echo": {"cmd": "hi", "n": 1}})

    def test_joins_a_request_that_arrives_in_pieces(self):
        reply = self.reply_to([b'{"cmd"', b': "pieces", "t', b'ext": "\xc3\xa9"}', b"\n"], pause=0.05)
        self.assertEqual(reply["echo"], {"cmd": "pieces", "text": "\u00e9"})

    def test_a_request_without_line_feed_counts_once_the_peer_ends_its_side(self):
        reply = self.reply_to([b'{"cmd": "no line feed"}'], shutdown=True)
        self.assertEqual(reply["echo"]["cmd"], "no line feed")

    def test_refuses_without_a_reply_what_is_not_one_json_object(self):
        cases = [
            (b"GET / HTTP/1.1\r\nHost: 127.0.0.1:9927\r\n\r\n", "a browser's request"),
            (b'POST / HTTP/1.1\r\n\r\n{"cmd": "warp"}\n', "a form posted by a web page"),
            (b'["cmd", "hello"]\n', "an array"),
            (b'"hello"\n', "a string"),
            (b'{"cmd": "hello"\n', "broken JSON"),
            (b'{"cmd": "\xff\xfe"}\n', "not UTF-8"),
            (b"[" * 100000 + b"]" * 100000 + b"\n", "deep nesting"),
            (b'{"a":' * 100000 + b"1" + b"}" * 100000 + b"\n", "a deeply nested object"),
        ]
        for data, what in cases:
            with self.subTest(what):
                self.assertEqual(self.exchange([data], refused=True, shutdown=True), b"")
        # and the server still answers afterwards
        self.assertTrue(self.reply_to([b'{"cmd": "still here"}\n'])["ok"])

    def test_a_request_longer_than_one_mebibyte_is_answered_with_an_error(self):
        huge = b'{"cmd": "x", "pad": "' + b"a" * (bridge_server.MAX_REQUEST_BYTES + 10) + b'"}\n'
        reply = self.reply_to([huge])
        self.assertIs(reply["ok"], False)
        self.assertIn("too long", reply["error"])

    def test_a_handler_that_raises_gives_an_error_reply_and_the_server_goes_on(self):
        reply = self.reply_to([b'{"cmd": "boom"}\n'])
        self.assertEqual(reply, {"ok": False, "error": "The Tiklo script failed: boom"})
        self.assertTrue(self.reply_to([b'{"cmd": "after"}\n'])["ok"])

    def test_a_reply_that_cannot_be_written_as_json_becomes_an_error(self):
        self.server.close()
        self.server = BridgeServer(lambda request: {"ok": True, "bad": float("nan")}, port=0)
        self.assertTrue(self.server.listen())
        self.port = self.server.port
        reply = self.reply_to([b'{"cmd": "x"}\n'])
        self.assertIs(reply["ok"], False)

    def test_replies_are_utf_8_even_with_a_stray_surrogate(self):
        self.server.close()
        self.server = BridgeServer(lambda request: {"ok": True, "name": "Caf\u00e9 \ud800"}, port=0)
        self.assertTrue(self.server.listen())
        self.port = self.server.port
        received = self.exchange([b'{"cmd": "x"}\n'])
        self.assertEqual(json.loads(received.decode("utf-8"))["name"], "Caf\u00e9 ?")

    def test_huge_integers_are_read_quickly(self):
        self.server.close()
        self.server = BridgeServer(lambda request: {"ok": True, "type": type(request["n"]).__name__}, port=0)
        self.assertTrue(self.server.listen())
        self.port = self.server.port
        started = time.monotonic()
        reply = self.reply_to([b'{"n": ' + b"9" * 500000 + b"}\n"])
        self.assertLess(time.monotonic() - started, 5.0)
        self.assertEqual(reply["type"], "float")

    def test_several_clients_at_once_each_get_their_answer(self):
        clients = [support.Client(self.port, [b'{"n": %d}\n' % k]) for k in range(5)]
        for client in clients:
            client.start()
        support.serve_until_done(self.server, clients)
        self.assertEqual(sorted(json.loads(c.received)["echo"]["n"] for c in clients), list(range(5)))

    def test_a_port_in_use_is_no_exception_and_is_tried_again(self):
        blocker = BridgeServer(echo_handler, port=self.port, log=self.log.append)
        self.assertFalse(blocker.listen())
        self.assertTrue(any("can't listen" in line for line in self.log))
        blocker.poll()
        self.assertEqual(blocker.port, 0)
        self.server.close()
        blocker._next_listen_try = 0.0
        blocker.poll()
        self.assertEqual(blocker.port, self.port)
        blocker.close()


def poll_until(server, condition, seconds=30.0):
    """Polls the server until the condition holds: a loaded machine may take a while to connect."""
    end = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > end:
            raise AssertionError("the server never got there")
        server.poll()
        time.sleep(0.002)


class DeadlineTest(unittest.TestCase):
    def test_a_request_that_never_ends_is_answered_once_its_time_is_up(self):
        clock = FakeClock()
        server = BridgeServer(echo_handler, port=0, clock=clock)
        self.assertTrue(server.listen())
        try:
            client = support.Client(server.port, [b'{"cmd": "slow'])
            client.start()
            # The connection must be taken (and its clock started) before time is moved on.
            poll_until(server, lambda: server._connections)
            for _ in range(50):
                server.poll()
                time.sleep(0.002)
            self.assertTrue(client.is_alive(), "nothing is answered before the deadline")
            clock.now += bridge_server.READ_SECONDS + 0.1
            support.serve_until_done(server, [client])
            reply = json.loads(client.received)
            self.assertIs(reply["ok"], False)
            self.assertIn("in time", reply["error"])
        finally:
            server.close()

    def test_jobs_run_one_step_per_poll_and_a_second_job_is_busy(self):
        steps = []
        second = None

        def handler(request):
            def job():
                for k in range(3):
                    steps.append((request["n"], k))
                    yield
                # The first job stays running until the second request has had its answer, however
                # slowly the second client connects.
                while request["n"] == 1 and (second is None or not second.received):
                    yield
                return {"ok": True, "n": request["n"]}
            return job()

        server = BridgeServer(handler, port=0)
        self.assertTrue(server.listen())
        try:
            first = support.Client(server.port, [b'{"n": 1}\n'])
            first.start()
            while not steps:
                server.poll()
                time.sleep(0.002)
            self.assertEqual(steps, [(1, 0)])
            second = support.Client(server.port, [b'{"n": 2}\n'])
            second.start()
            support.serve_until_done(server, [first, second])
            self.assertEqual(json.loads(first.received), {"ok": True, "n": 1})
            busy = json.loads(second.received)
            self.assertIs(busy["ok"], False)
            self.assertIn("busy", busy["error"])
            self.assertEqual([s for s in steps if s[0] == 2], [], "a busy job never starts")
        finally:
            server.close()

    def test_a_job_past_its_time_is_dropped_with_an_error(self):
        clock = FakeClock()

        def handler(request):
            def job():
                while True:
                    yield
            return job()

        server = BridgeServer(handler, port=0, clock=clock)
        self.assertTrue(server.listen())
        try:
            client = support.Client(server.port, [b'{"cmd": "forever"}\n'])
            client.start()
            poll_until(server, lambda: server._job_running)
            clock.now += bridge_server.JOB_SECONDS + 1.0
            support.serve_until_done(server, [client])
            reply = json.loads(client.received)
            self.assertIs(reply["ok"], False)
            self.assertIn("too long", reply["error"])
        finally:
            server.close()


if __name__ == "__main__":
    unittest.main()
