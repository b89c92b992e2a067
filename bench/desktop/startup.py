#!/usr/bin/env python3
"""The desktop app's start and memory with a heavy user's store: 2,000 conversations and
100,000 messages (written by bench_make_store), set-up done, under a virtual X server.

For each run (on a fresh copy of that profile) it reports the time from starting `ombrel` to
the first content drawn in its window, the figure that counts, and to the X server mapping the
window (seen by `xev` watching the root window), which comes well before anything is drawn in
it; and the peak resident memory (VmHWM) once the window has been up for --settle seconds.
Drawn means the window's pixels (read with XGetImage every ~10 ms) are neither what the screen
showed there before the start nor one colour all over (a window background). The service is
unreachable (a closed local port): no account is created and nothing is fetched, so the
figures are the app's own. It measures; it never fails on time.

Usage: bench/desktop/startup.py [--built DIR] [--display :N] [--runs N] [--settle SECONDS]
                                [--screenshot FILE]
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwindow import Window  # noqa: E402  (the window's pixels)

# Set-up finished and the terms accepted, so the app opens on the conversation list.
DEFAULTS = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
\t<key>quarnel_completed_setup</key>
\t<true/>
\t<key>quarnel_notice_terms2</key>
\t<true/>
\t<key>friends.vanity.hack</key>
\t<true/>
</dict>
</plist>
"""

# Nothing listens on port 9 of this machine: every request fails at once.
SETTINGS = {
    "audio_backend": "null", "keychain": "file",
    "api_base": "https://127.0.0.1:9/QuarnelServer/", "asset_base": "https://127.0.0.1:9/assets/",
    "web_base": "https://127.0.0.1:9/web/", "export_base": "https://127.0.0.1:9/export/",
    "push_host": "127.0.0.1", "push_ports": "9,9", "map_tile_url": "",
}


def make_profile(built, folder):
    os.makedirs(os.path.join(folder, "data"))
    os.makedirs(os.path.join(folder, "config"))
    make_store = os.path.join(built, "bench/store/bench_make_store")
    if not os.access(make_store, os.X_OK):
        sys.exit(f"bench: {make_store} is not built (scripts/build release bench_make_store)")
    subprocess.run([make_store,
                    os.path.join(folder, "data", "Ombrel.sqlite")], check=True)
    with open(os.path.join(folder, "config", "defaults.plist"), "w") as f:
        f.write(DEFAULTS)


def ensure_display(display):
    """Starts Xvfb on `display` unless one answers there; returns the process it started."""
    env = dict(os.environ, DISPLAY=display)
    if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
        return None
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
            return server
        time.sleep(0.05)
    server.kill()
    sys.exit(f"bench: Xvfb did not start on {display}")


class MapWatch:
    """Watches the root window for mapped children: (monotonic time, window id) each."""

    def __init__(self, display):
        self.maps = []
        self.lock = threading.Lock()
        self.xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"],
                                    env=dict(os.environ, DISPLAY=display),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        mapping = False
        for line in self.xev.stdout:
            if line.startswith("MapNotify event"):
                mapping = True
            elif mapping and "window 0x" in line:
                at = time.monotonic()
                window = line.split("window ")[1].split(",")[0]
                with self.lock:
                    self.maps.append((at, window))
                mapping = False

    def mapped_since(self, since):
        with self.lock:
            return [(t, w) for t, w in self.maps if t >= since]

    def stop(self):
        self.xev.terminate()
        self.xev.wait()


def window_name(display, window):
    out = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display),
                         capture_output=True, text=True).stdout
    first = out.strip().splitlines()[0] if out.strip() else ""
    return first.split('"')[1] if '"' in first else ""


def one_colour(pixels):
    """Whether every pixel (blue, green, red, unused) has the same colour."""
    for channel in range(3):
        values = pixels[channel::4]
        if values != values[:1] * len(values):
            return False
    return True


def first_drawn(screen, before, window_id, timeout):
    """Seconds of time.monotonic() at which the window `window_id` first shows content: pixels
    unlike both `before` (the screen's pixels before the start, `before[1]` wide) and a single
    colour. None when nothing is drawn within `timeout` seconds."""
    shown, width = before
    limit = time.monotonic() + timeout
    while time.monotonic() < limit:
        # Placed afresh each time: the app may still move or resize it.
        if not screen.place(window_id):
            sys.exit("bench: the Ombrel window went away before anything was drawn in it")
        x, y, w, h = screen.x, screen.y, screen.w, screen.h
        was = b"".join(shown[((y + r) * width + x) * 4:((y + r) * width + x + w) * 4]
                       for r in range(h))
        pixels = screen.frame()
        at = time.monotonic()
        if pixels != was and not one_colour(pixels):
            return at
    return None


def peak_rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def one_run(args, profile, watch, screen, screenshot):
    command = [os.path.join(args.built, "src/app/ombrel"), "--profile", profile]
    for key, value in SETTINGS.items():
        command += ["--set", f"{key}={value}"]
    log = open(os.path.join(profile, "ombrel.out"), "w")
    before = screen.screen()
    started = time.monotonic()
    app = subprocess.Popen(command, env=dict(os.environ, DISPLAY=args.display),
                           stdout=log, stderr=subprocess.STDOUT)
    mapped = window_id = None
    try:
        while mapped is None and time.monotonic() - started < args.timeout:
            if app.poll() is not None:
                # Its folder goes when the bench ends: the log's end is shown here.
                log.close()
                with open(os.path.join(profile, "ombrel.out")) as f:
                    tail = "".join(f.readlines()[-10:])
                sys.exit(f"bench: ombrel ended with status {app.returncode}; its last lines:\n"
                         f"{tail}")
            for at, window in watch.mapped_since(started):
                if window_name(args.display, window) == "Ombrel":
                    mapped, window_id = at - started, window
                    break
            time.sleep(0.01)
        if mapped is None:
            sys.exit(f"bench: no Ombrel window within {args.timeout} s")
        drawn = first_drawn(screen, before, window_id, started + args.timeout - time.monotonic())
        if drawn is None:
            sys.exit(f"bench: nothing drawn in the Ombrel window within {args.timeout} s")
        time.sleep(args.settle)
        rss = peak_rss_mb(app.pid)
        if screenshot:
            subprocess.run(["import", "-window", "root", screenshot],
                           env=dict(os.environ, DISPLAY=args.display), check=True)
    finally:
        stop(app)
    return (drawn - started) * 1000, mapped * 1000, rss


def stop(app):
    """Ends `ombrel` as the desktop would, and for good after 10 s."""
    app.terminate()
    try:
        app.wait(timeout=10)
    except subprocess.TimeoutExpired:
        app.kill()
        app.wait()


def parse_arguments(parser):
    """The command line, where a mistake is one line, not argparse's usage and error, and
    --help wins over one."""
    parser.error = lambda message: parser.exit(
        2, f"{parser.prog}: {message} ({parser.prog} --help shows the usage)\n")
    return parser.parse_args(["--help"] if {"-h", "--help"} & set(sys.argv[1:]) else None)


def main():
    parser = argparse.ArgumentParser(prog="bench/desktop/startup.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--built", default="build", help="the release tree (default: build)")
    parser.add_argument("--display", default=":132", help="X display, started when none answers")
    parser.add_argument("--runs", type=int, default=3, help="starts to measure (default: 3)")
    parser.add_argument("--settle", type=float, default=5.0,
                        help="seconds the window stays up before the memory is read (default: 5)")
    parser.add_argument("--timeout", type=float, default=60.0,
                        help="seconds to wait for the window (default: 60)")
    parser.add_argument("--screenshot", help="save the screen of the last run here (PNG)")
    args = parse_arguments(parser)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if not math.isfinite(args.settle) or args.settle < 0:
        parser.error(f"--settle takes seconds from 0 up, not {args.settle:g}")
    if not math.isfinite(args.timeout) or args.timeout <= 0:
        parser.error(f"--timeout takes seconds above 0, not {args.timeout:g}")
    if not re.fullmatch(r"[\w.-]*:\d+(\.\d+)?", args.display):
        parser.error(f"--display takes an X display such as :132, not {args.display!r}")
    print("desktop start-up: first drawn content and peak memory with a store of 100,000 "
          "messages, against 300 ms and 120 MB", flush=True)
    for tool in ("Xvfb", "xev", "xdpyinfo", "xwininfo", "stdbuf"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed")

    server = ensure_display(args.display)
    watch = MapWatch(args.display)
    screen = Window(args.display)
    work = tempfile.mkdtemp(prefix="ombrel-desktop-bench-")
    try:
        made = os.path.join(work, "made")
        make_profile(args.built, made)
        drawn, mapped, peaks = [], [], []
        for run in range(args.runs):
            profile = os.path.join(work, f"run{run}")
            shutil.copytree(made, profile)
            last = run == args.runs - 1
            drawn_ms, mapped_ms, rss = one_run(args, profile, watch, screen,
                                               args.screenshot if last else None)
            drawn.append(drawn_ms)
            mapped.append(mapped_ms)
            peaks.append(rss)
            print(f"run {run + 1}: first drawn {drawn_ms:.0f} ms (window mapped at "
                  f"{mapped_ms:.0f} ms), peak RSS {rss:.1f} MB", flush=True)
        print(f"first drawn: median {statistics.median(drawn):.0f} ms, worst {max(drawn):.0f} ms "
              f"(goal <= 300 ms; a screenshot every ~10 ms)")
        print(f"window mapped: median {statistics.median(mapped):.0f} ms, worst "
              f"{max(mapped):.0f} ms")
        print(f"peak RSS: median {statistics.median(peaks):.1f} MB, worst {max(peaks):.1f} MB "
              f"(goal <= 120 MB)")
    finally:
        screen.close()
        watch.stop()
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
