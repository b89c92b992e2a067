#!/usr/bin/env python3
"""Message Cleanup with a heavy user's store (2,000 conversations, 100,000 messages, 90,000 of
them expired, 2,000 of those favourites, written by bench_make_store), under a virtual X server.

It starts `ombrel` on that profile (set-up done, the service unreachable), opens Extras and
then, --runs times, Message Cleanup from there, and watches the screen (its pixels read every ~10
ms): when the screen's description is drawn and when the button's title is.
The first figure is how long the button stays blank after the description: the count used to
be made by loading every expired message once the screen was in.

Then it expires them: it presses "Expire 88000 Messages Now" (90000 with --favorites-too, which
turns "Keep favorites" off), presses Stop Expiring --stop-after seconds into the run, presses
the button again and lets the run end. It reports
how soon the window changed after each press and the longest time it stood still (no pixel
changed) while the run went on: a run that loads or saves everything at once on the main
thread leaves the window still for seconds. On a loaded machine the screenshots wait for a
CPU too. It measures; it never fails on time.

Usage: bench/desktop/cleanup.py [--built DIR] [--display :N] [--runs N] [--stop-after SECONDS]
                                [--favorites-too]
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
from xwindow import Window  # noqa: E402  (finding, clicking and reading the window)

# Where things are, as fractions of the window (the window is a phone screen, scaled).
EXTRAS_TAB = (0.70, 0.955)
CLEANUP_ROW = (0.29, 0.50)
BACK = (0.10, 0.04)
DESCRIPTION = (0.12, 0.21)  # the rows of the description, top to bottom
BUTTON = (0.46, 0.51)       # the rows of the button's title
BUTTON_AT = (0.50, 0.485)


def look(window):
    """Whether the description and the button's title are drawn (dark text in their rows)."""
    top, bottom = round(DESCRIPTION[0] * window.h), round(BUTTON[1] * window.h)
    left, width = round(0.1 * window.w), round(0.8 * window.w)
    pixels = window.grab(window.x + left, window.y + top, width, bottom - top)

    def dark_in(rows, test):
        first, last = round(rows[0] * window.h) - top, round(rows[1] * window.h) - top
        chunk = pixels[first * width * 4:last * width * 4]
        return sum(test(chunk[i + 2], chunk[i + 1], chunk[i])
                   for i in range(0, len(chunk) - 3, 4))
    text = dark_in(DESCRIPTION, lambda r, g, b: r < 70 and g < 70 and b < 70) > 100
    title = dark_in(BUTTON, lambda r, g, b: r < 110 and b > r + 40) > 100
    return text, title


def main_thread_times(pid):
    """Seconds the app's main thread has run and has waited for a CPU (the scheduler's
    account): on a loaded machine the window also stands still while the app waits its turn."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        ran, waited = f.read().split()[:2]
    return int(ran) / 1e9, int(waited) / 1e9


def expire(window, args, pid):
    """Expires every listed message: Expire, Stop Expiring after --stop-after s, Expire again to
    the end. Prints how soon each press showed and the longest still window meanwhile."""
    window.click(CLEANUP_ROW)
    limit = time.monotonic() + args.timeout
    while not look(window)[1]:
        if time.monotonic() > limit:
            sys.exit(f"bench: the button showed no title within {args.timeout} s")
    time.sleep(1)  # counted again once the screen is in

    def press(what):
        before = window.frame()
        window.click(BUTTON_AT)
        answered = window.first_change(before, args.timeout)
        if answered is None:
            sys.exit(f"bench: nothing changed within {args.timeout} s of pressing {what}")
        print(f"{what}: the window changed {answered * 1000:.0f} ms after the press", flush=True)
        return answered

    def watch(until):
        """Frames until `until(frame_time)` holds; the longest gap between two changes."""
        last, last_change, longest = window.frame(), time.monotonic(), 0.0
        while True:
            now_frame = window.frame()
            now = time.monotonic()
            if now_frame != last:
                longest = max(longest, now - last_change)
                last, last_change = now_frame, now
            if until(now):
                return longest, now
            if now - last_change > args.timeout:
                sys.exit(f"bench: the window stood still for {args.timeout} s during the run")

    started = time.monotonic()
    ran, waited = main_thread_times(pid)
    answers = [press("Expire Messages Now")]
    longest, _ = watch(lambda now: now - started >= args.stop_after)
    answers.append(press("Stop Expiring"))
    time.sleep(1)
    answers.append(press("Expire Messages Now (again)"))
    # Over once the button is grey ("No Messages To Expire", disabled).
    gap, ended = watch(lambda now: not look(window)[1])
    longest = max(longest, gap)
    ran_after, waited_after = main_thread_times(pid)
    print(f"expiring: ran {ended - started:.1f} s in all; slowest answer to a press "
          f"{max(answers) * 1000:.0f} ms; the window stood still at most {longest * 1000:.0f} ms "
          f"(a screenshot every ~10 ms); the app's main thread ran {ran_after - ran:.1f} s and "
          f"waited {waited_after - waited:.1f} s for a CPU", flush=True)


def main():
    parser = argparse.ArgumentParser(prog="bench/desktop/cleanup.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--built", default="build", metavar="DIR",
                        help="the release tree (default: build)")
    parser.add_argument("--display", default=":133", metavar=":N",
                        help="X display, started when none answers (default: :133)")
    parser.add_argument("--runs", type=int, default=7, metavar="N",
                        help="openings to measure (default: 7)")
    parser.add_argument("--stop-after", type=float, default=1.0, metavar="SECONDS",
                        help="seconds into the run to press Stop Expiring (default: 1)")
    parser.add_argument("--favorites-too", action="store_true",
                        help="expire favourites too (\"Keep favorites\" off; by default it is "
                        "on, as the screen first opens)")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="SECONDS",
                        help="seconds to wait for the window and for each title (default: 60)")
    args = startup.parse_arguments(parser)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.stop_after < 0:
        parser.error("--stop-after must not be negative")
    for tool in ("Xvfb", "xdpyinfo", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed")
    print("message cleanup with a store of 100,000 messages: how long its button stays blank "
          "after the screen's text, then how the window answers while it expires "
          f"{'90,000 (favourites too)' if args.favorites_too else '88,000 (favourites kept)'}",
          flush=True)

    work = tempfile.mkdtemp(prefix="ombrel-cleanup-bench-")
    server = startup.ensure_display(args.display)
    app = None
    try:
        profile = os.path.join(work, "profile")
        startup.make_profile(args.built, profile)
        if args.favorites_too:
            # The screen's first opening chooses 60 days and keeps favourites unless an age is
            # stored: store both.
            defaults = os.path.join(profile, "config", "defaults.plist")
            with open(defaults, "w") as f:
                f.write(startup.DEFAULTS.replace(
                    "</dict>", "\t<key>quarnel_cleanup_expiredays</key>\n\t<integer>8</integer>\n"
                    "\t<key>quarnel_cleanup_keepfavorites</key>\n\t<false/>\n</dict>"))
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
                text, title = look(window)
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
              f"{max(blanks):.0f} ms (a screenshot every ~10 ms: 0 means the same frame)")
        expire(window, args, app.pid)
    finally:
        if app:
            startup.stop(app)
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
