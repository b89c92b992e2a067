#!/usr/bin/env python3
"""How soon Message Cleanup's button shows its count with a heavy user's store (2,000
conversations, 100,000 messages, written by bench_make_store), under a virtual X server.

It starts `ombrel` on that profile (set-up done, the service unreachable), opens Extras and
then, --runs times, Message Cleanup from there, and watches the screen (a screenshot every few
tens of milliseconds): when the screen's description is drawn and when the button's title is.
The figure is how long the button stays blank after the description: the count used to be
made by loading every expired message once the screen was in. It measures; it never fails on
time.

Usage: bench/desktop/cleanup.py [--built DIR] [--display :N] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (the profile and the display, as the start-up bench makes them)

# Where things are, as fractions of the window (the window is a phone screen, scaled).
EXTRAS_TAB = (0.70, 0.955)
CLEANUP_ROW = (0.29, 0.50)
BACK = (0.10, 0.04)
DESCRIPTION = (0.12, 0.21)  # the rows of the description, top to bottom
BUTTON = (0.51, 0.56)       # the rows of the button's title


class Window:
    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)
        self.id = None
        self.x = self.y = self.w = self.h = 0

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
                    return True
            time.sleep(0.1)
        return False

    def click(self, at):
        subprocess.run(["xdotool", "mousemove", str(self.x + round(at[0] * self.w)),
                        str(self.y + round(at[1] * self.h)), "click", "1"], env=self.env, check=True)

    def look(self):
        """Whether the description and the button's title are drawn (dark text in their rows)."""
        top, bottom = round(DESCRIPTION[0] * self.h), round(BUTTON[1] * self.h)
        left, width = round(0.1 * self.w), round(0.8 * self.w)
        pixels = subprocess.run(
            ["import", "-window", "root", "-crop",
             f"{width}x{bottom - top}+{self.x + left}+{self.y + top}", "-depth", "8", "rgb:-"],
            env=self.env, capture_output=True).stdout

        def dark_in(rows, test):
            first, last = round(rows[0] * self.h) - top, round(rows[1] * self.h) - top
            chunk = pixels[first * width * 3:last * width * 3]
            return sum(test(chunk[i], chunk[i + 1], chunk[i + 2])
                       for i in range(0, len(chunk) - 2, 3))
        text = dark_in(DESCRIPTION, lambda r, g, b: r < 70 and g < 70 and b < 70) > 100
        title = dark_in(BUTTON, lambda r, g, b: r < 110 and b > r + 40) > 100
        return text, title


def main():
    parser = argparse.ArgumentParser(prog="bench/desktop/cleanup.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--built", default="build", metavar="DIR",
                        help="the release tree (default: build)")
    parser.add_argument("--display", default=":133", metavar=":N",
                        help="X display, started when none answers (default: :133)")
    parser.add_argument("--runs", type=int, default=7, metavar="N",
                        help="openings to measure (default: 7)")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="SECONDS",
                        help="seconds to wait for the window and for each title (default: 60)")
    args = startup.parse_arguments(parser)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    for tool in ("Xvfb", "xdpyinfo", "xdotool", "import"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed")
    print("message cleanup: how long its button stays blank after the screen's text, with a "
          "store of 100,000 messages", flush=True)

    work = tempfile.mkdtemp(prefix="ombrel-cleanup-bench-")
    server = startup.ensure_display(args.display)
    app = None
    try:
        profile = os.path.join(work, "profile")
        startup.make_profile(args.built, profile)
        command = [os.path.join(args.built, "src/app/ombrel"), "--profile", profile]
        for key, value in startup.SETTINGS.items():
            command += ["--set", f"{key}={value}"]
        log = open(os.path.join(work, "ombrel.out"), "w")
        app = subprocess.Popen(command, env=dict(os.environ, DISPLAY=args.display),
                               stdout=log, stderr=subprocess.STDOUT)
        window = Window(args.display)
        if not window.find(args.timeout):
            sys.exit(f"bench: no Ombrel window within {args.timeout} s")
        time.sleep(2)  # the first screen settles
        window.click(EXTRAS_TAB)
        time.sleep(1)
        blanks = []
        for run in range(args.runs):
            window.click(CLEANUP_ROW)
            clicked = time.monotonic()
            text_at = title_at = None
            while title_at is None:
                text, title = window.look()
                now = time.monotonic()
                if text and text_at is None:
                    text_at = now
                if title:
                    title_at = now
                if now - clicked > args.timeout:
                    sys.exit(f"bench: the button showed no title within {args.timeout} s")
            text_at = text_at or title_at
            blanks.append((title_at - text_at) * 1000)
            print(f"run {run + 1}: text after {(text_at - clicked) * 1000:.0f} ms, button title "
                  f"after {(title_at - clicked) * 1000:.0f} ms: blank {blanks[-1]:.0f} ms",
                  flush=True)
            window.click(BACK)
            time.sleep(1)
        print(f"button blank after the text: median {statistics.median(blanks):.0f} ms, worst "
              f"{max(blanks):.0f} ms (a screenshot every ~40 ms: 0 means the same frame)")
    finally:
        if app:
            startup.stop(app)
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
