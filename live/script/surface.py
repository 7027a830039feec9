# The control surface Live creates for this script: it runs Tiklo's server on Live's main thread.

from . import VERSION
from .bridge_server import BridgeServer, DEFAULT_PORT
from .commands import handle_request

try:
    from _Framework.ControlSurface import ControlSurface as _Base
except ImportError:
    _Base = None


class _PlainSurface(object):
    """What the script needs of Live's framework base class, for a Live without it."""

    def __init__(self, c_instance):
        self._c_instance = c_instance

    def song(self):
        return self._c_instance.song()

    def log_message(self, *parts):
        self._c_instance.log_message(" ".join(str(part) for part in parts))

    def show_message(self, text):
        self._c_instance.show_message(text)

    def update_display(self):
        pass

    def disconnect(self):
        pass

    def refresh_state(self):
        pass

    def build_midi_map(self, midi_map_handle):
        pass

    def receive_midi(self, midi_bytes):
        pass

    def connect_script_instances(self, instantiated_scripts):
        pass

    def can_lock_to_devices(self):
        return False

    def suggest_input_port(self):
        return ""

    def suggest_output_port(self):
        return ""

    def suggest_map_mode(self, cc_no, channel):
        return -1


class _LiveAccess(object):
    """The handle commands and placing use to reach the set."""

    def __init__(self, surface):
        self._surface = surface

    def song(self):
        return self._surface.song()

    def make_warp_marker(self, seconds, beat):
        import Live
        return Live.Clip.WarpMarker(seconds, beat)

    def show_message(self, text):
        self._surface.show_message(text)


class TikloSurface(_Base if _Base is not None else _PlainSurface):
    """Answers the Tiklo program on 127.0.0.1:port. Live calls update_display about ten times a second;
    each call polls the server once, so no socket ever waits on Live's main thread."""

    def __init__(self, c_instance, port=DEFAULT_PORT):
        super(TikloSurface, self).__init__(c_instance)
        self._access = _LiveAccess(self)
        self._server = BridgeServer(self._handle, port=port, log=self._log)
        if self._server.listen():
            self._log("Tiklo %s is listening on port %d" % (VERSION, self._server.port))

    def _log(self, text):
        try:
            self.log_message(text)
        except Exception:
            pass

    def _handle(self, request):
        return handle_request(request, self._access, VERSION)

    def update_display(self):
        super(TikloSurface, self).update_display()
        self._server.poll()

    def disconnect(self):
        # Live calls this when the surface is switched off or the set closes; the port must be free for
        # the next instance.
        self._server.close()
        super(TikloSurface, self).disconnect()
