"""The app's window on a virtual X server, as the desktop benches watch it: found and clicked
with xdotool, its pixels read straight from the server with libX11's XGetImage.

The pixels used to come from ImageMagick's `import -window root`: 0.25-0.45 s a screenshot
here, and meanwhile the single-threaded X server served nothing else, so the app's own round
trips (a sync before each paint, the pointer's position as a widget is shown) waited behind it
and the bench timed itself. One XGetImage of the window's rectangle takes a few milliseconds.
"""
import ctypes
import ctypes.util
import os
import subprocess
import sys
import time

# Seconds between two screenshots: often enough to time a screen to the centisecond, and the X
# server stays free for the app most of the time.
FRAME_PERIOD = 0.01

_ALL_PLANES = 0xFFFFFFFF
_Z_PIXMAP = 2


class _XImage(ctypes.Structure):
    # The leading fields of Xlib's XImage, up to the ones read here.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def _xlib():
    name = ctypes.util.find_library("X11")
    if not name:
        sys.exit("bench: libX11 is not installed")
    lib = ctypes.CDLL(name)
    lib.XOpenDisplay.restype = ctypes.c_void_p
    lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    lib.XDefaultRootWindow.restype = ctypes.c_ulong
    lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    lib.XGetImage.restype = ctypes.POINTER(_XImage)
    lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                              ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    lib.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
    lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
    lib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    uint = ctypes.POINTER(ctypes.c_uint)
    lib.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                                 uint, uint, uint, uint]
    lib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.c_int, ctypes.c_int,
                                          ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_int),
                                          ctypes.POINTER(ctypes.c_ulong)]
    # Errors (a window gone meanwhile) come back as a failed call, not as Xlib's exit.
    handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
    lib.XSetErrorHandler.argtypes = [handler]
    lib.XSetErrorHandler.restype = ctypes.c_void_p
    _xlib.ignore_errors = handler(lambda display, event: 0)
    lib.XSetErrorHandler(_xlib.ignore_errors)
    return lib


class Window:
    """Pixels come as 4 bytes each (blue, green, red, unused), `stride` bytes a row."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.id = None
        self.x = self.y = self.w = self.h = 0
        self.stride = 0
        self._x = _xlib()
        self._display = self._x.XOpenDisplay(display.encode())
        if not self._display:
            sys.exit(f"bench: cannot open the X display {display}")
        self._root = self._x.XDefaultRootWindow(self._display)
        self._last_grab = 0.0

    def close(self):
        if self._display:
            self._x.XCloseDisplay(self._display)
            self._display = None

    def find(self, timeout):
        limit = time.monotonic() + timeout
        while time.monotonic() < limit:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Ombrel$"],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            if out:
                self.id = out[0]
                geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", self.id],
                                          env=self.env, capture_output=True, text=True).stdout
                values = dict(line.split("=") for line in geometry.split())
                self.x, self.y = int(values["X"]), int(values["Y"])
                self.w, self.h = int(values["WIDTH"]), int(values["HEIGHT"])
                if self.w > 100:
                    self.stride = self.w * 4
                    return True
            time.sleep(0.1)
        return False

    def click(self, at):
        subprocess.run(["xdotool", "mousemove", str(self.x + round(at[0] * self.w)),
                        str(self.y + round(at[1] * self.h)), "click", "1"],
                       env=self.env, check=True)

    def grab(self, x, y, w, h):
        """The pixels of a rectangle of the screen, at most one grab every FRAME_PERIOD."""
        wait = self._last_grab + FRAME_PERIOD - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        self._last_grab = time.monotonic()
        image = self._x.XGetImage(self._display, self._root, x, y, w, h, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            sys.exit(f"bench: the X server gave no pixels for {w}x{h}+{x}+{y}")
        try:
            if image.contents.bits_per_pixel != 32:
                sys.exit(f"bench: the screen has {image.contents.bits_per_pixel} bits a pixel, "
                         "not 32")
            # Rows of exactly 4 bytes a pixel: what the benches' row arithmetic expects.
            line = image.contents.bytes_per_line
            data = ctypes.string_at(image.contents.data, line * h)
            if line == w * 4:
                return data
            return b"".join(data[r * line:r * line + w * 4] for r in range(h))
        finally:
            self._x.XDestroyImage(image)

    def screen(self):
        """The pixels of the whole screen, and its width."""
        number = self._x.XDefaultScreen(self._display)
        w = self._x.XDisplayWidth(self._display, number)
        h = self._x.XDisplayHeight(self._display, number)
        return self.grab(0, 0, w, h), w

    def place(self, window_id):
        """Takes the window `window_id` (such as "0x1a00003") as this one: its place on the
        screen and its size. False when the server no longer knows it."""
        root = ctypes.c_ulong()
        x, y = ctypes.c_int(), ctypes.c_int()
        w, h, border, depth = (ctypes.c_uint() for _ in range(4))
        window = int(window_id, 16)
        if not self._x.XGetGeometry(self._display, window, ctypes.byref(root), ctypes.byref(x),
                                    ctypes.byref(y), ctypes.byref(w), ctypes.byref(h),
                                    ctypes.byref(border), ctypes.byref(depth)):
            return False
        child = ctypes.c_ulong()
        if not self._x.XTranslateCoordinates(self._display, window, self._root, 0, 0,
                                             ctypes.byref(x), ctypes.byref(y),
                                             ctypes.byref(child)):
            return False
        self.id = window_id
        self.x, self.y, self.w, self.h = x.value, y.value, w.value, h.value
        self.stride = self.w * 4
        return True

    def frame(self):
        """The window's pixels, to compare with another frame."""
        return self.grab(self.x, self.y, self.w, self.h)

    def first_change(self, before, timeout):
        """Seconds from now to the first frame unlike `before`, or None within `timeout`."""
        start = time.monotonic()
        while time.monotonic() - start < timeout:
            if self.frame() != before:
                return time.monotonic() - start
        return None
