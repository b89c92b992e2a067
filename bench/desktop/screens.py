#!/usr/bin/env python3
"""How soon the desktop app's busiest screens answer a click with a heavy user's store (2,000
conversations, 100,000 messages, written by bench_make_store), under a virtual X server.

It starts `ombrel` on that profile (set-up done, the service unreachable) and, --runs times
each, opens the Talk tab, the Friends tab, Favorites, the Find picker, the picker's Friends
tab and a conversation's message list as a person would, with clicks, watching the window (its
pixels read every ~10 ms). Per screen it reports the time from the click to
the first change of the window and to its last change before it stood still for --settle
seconds (the screen complete), and the CPU time the app's main thread spent meanwhile: on a
loaded machine the first two include the waits for a CPU, the third does not. It measures;
it never fails on time.

Usage: bench/desktop/screens.py [--built DIR] [--display :N] [--runs N] [--settle SECONDS]
                                [--only NAME[,NAME...]]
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

# Where things are, as fractions of the window (a phone screen, scaled).
TALK_TAB = (0.10, 0.955)
FRIENDS_TAB = (0.30, 0.955)
EXTRAS_TAB = (0.70, 0.955)
BACK = (0.10, 0.04)
FAVORITES_ROW = (0.29, 0.33)
FIND = (0.90, 0.02)
PICKER_FRIENDS = (0.10, 0.955)
PICKER_ADDRESS_BOOK = (0.30, 0.955)
PICKER_CANCEL = (0.10, 0.04)
FIRST_ROW_DETAIL = (0.906, 0.138)  # the selected row's detail button

# The first conversation is chosen as the app starts, so its detail button is shown without
# a click on the row, which would play its message (and meet the outage's alert).
FIRST_CONVERSATION = "x-quarnel://Conversation/2000"

# A heavy user's app: that conversation chosen, the main screen's help bubbles seen long ago
# (the recipient's covers the detail button, and a click meant for it would only close it).
SEEN_BEFORE = ("\t<key>quarnel_selected_conversation</key>\n"
               f"\t<string>{FIRST_CONVERSATION}</string>\n"
               "\t<key>quarnel_notice_recipient</key>\n\t<true/>\n"
               "\t<key>quarnel_notice_friend</key>\n\t<true/>\n")

# Each screen: the clicks that lead to where it is opened from, the click that opens it (the
# one measured) and the clicks that leave it again.
SCREENS = {
    "talk": ([EXTRAS_TAB], TALK_TAB, []),
    "friends": ([TALK_TAB], FRIENDS_TAB, [TALK_TAB]),
    "favorites": ([EXTRAS_TAB], FAVORITES_ROW, [BACK, TALK_TAB]),
    "find": ([TALK_TAB], FIND, [PICKER_CANCEL]),
    "picker-friends": ([TALK_TAB, FIND, PICKER_ADDRESS_BOOK], PICKER_FRIENDS, [PICKER_CANCEL]),
    "messages": ([TALK_TAB], FIRST_ROW_DETAIL, [BACK]),
}


# Rows of pixels that must differ for a change: spinners (the talk panel's, a playing row's)
# turn all the time in fewer.
CHANGED_ROWS = 40


def differs(window, a, b):
    row = window.stride
    return sum(a[i:i + row] != b[i:i + row] for i in range(0, min(len(a), len(b)), row)) \
        >= CHANGED_ROWS or len(a) != len(b)


def first_change(window, before, timeout):
    """Seconds from now to the first frame clearly unlike `before`, or None."""
    start = time.monotonic()
    while time.monotonic() - start < timeout:
        if differs(window, window.frame(), before):
            return time.monotonic() - start
    return None


def settle(window, seconds, timeout):
    """Seconds from now to the last change before the window stood still for `seconds`."""
    start = time.monotonic()
    last, changed = window.frame(), start
    while time.monotonic() - changed < seconds:
        frame = window.frame()
        if differs(window, frame, last):
            last, changed = frame, time.monotonic()
        if time.monotonic() - start > timeout:
            sys.exit(f"bench: the window kept changing for {timeout} s")
    return changed - start


def main_thread_cpu_ms(pid):
    """CPU time the app's main thread (its first) has had, from the scheduler's account."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e6


def measure(window, name, args, pid):
    lead, opener, leave = SCREENS[name]
    firsts, completes, cpus = [], [], []
    for _ in range(args.runs):
        for at in lead:
            window.click(at)
            settle(window, args.settle, args.timeout)
        before = window.frame()
        cpu = main_thread_cpu_ms(pid)
        window.click(opener)
        clicked = time.monotonic()
        first = first_change(window, before, args.timeout)
        if first is None:
            sys.exit(f"bench: {name}: nothing changed within {args.timeout} s of the click")
        first_at = clicked + first
        complete = first_at + settle(window, args.settle, args.timeout) - clicked
        cpus.append(main_thread_cpu_ms(pid) - cpu)
        firsts.append(first * 1000)
        completes.append(complete * 1000)
        for at in leave:
            window.click(at)
            settle(window, args.settle, args.timeout)
    print(f"{name}: first change after {statistics.median(firsts):.0f} ms (median; worst "
          f"{max(firsts):.0f}), complete after {statistics.median(completes):.0f} ms (median; "
          f"worst {max(completes):.0f}); main thread busy {statistics.median(cpus):.0f} ms "
          f"(median, CPU time to complete)", flush=True)


def main():
    parser = argparse.ArgumentParser(prog="bench/desktop/screens.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--built", default="build", metavar="DIR",
                        help="the release tree (default: build)")
    parser.add_argument("--display", default=":135", metavar=":N",
                        help="X display, started when none answers (default: :135)")
    parser.add_argument("--runs", type=int, default=5, metavar="N",
                        help="openings of each screen (default: 5)")
    parser.add_argument("--settle", type=float, default=0.5, metavar="SECONDS",
                        help="stillness that ends a screen's drawing (default: 0.5)")
    parser.add_argument("--only", metavar="NAME[,NAME...]",
                        help=f"only these screens, of: {', '.join(SCREENS)}")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="SECONDS",
                        help="seconds to wait for the window and for each screen (default: 60)")
    args = startup.parse_arguments(parser)
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    if args.settle <= 0:
        parser.error("--settle must be more than 0")
    names = list(SCREENS) if not args.only else args.only.split(",")
    for name in names:
        if name not in SCREENS:
            parser.error(f"no screen named {name!r} (screens: {', '.join(SCREENS)})")
    for tool in ("Xvfb", "xdpyinfo", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed")
    print("screens with a store of 100,000 messages: click to first change and to complete, "
          "against 200 ms to the first change (a screenshot every ~10 ms)", flush=True)

    work = tempfile.mkdtemp(prefix="ombrel-screens-bench-")
    server = startup.ensure_display(args.display)
    app = None
    try:
        profile = os.path.join(work, "profile")
        startup.make_profile(args.built, profile)
        defaults = os.path.join(profile, "config", "defaults.plist")
        with open(defaults, "w") as f:
            f.write(startup.DEFAULTS.replace("</dict>", SEEN_BEFORE + "</dict>"))
        command = [os.path.join(args.built, "src/app/ombrel"), "--profile", profile]
        for key, value in startup.SETTINGS.items():
            command += ["--set", f"{key}={value}"]
        log = open(os.path.join(work, "ombrel.out"), "w")
        app = subprocess.Popen(command, env=dict(os.environ, DISPLAY=args.display),
                               stdout=log, stderr=subprocess.STDOUT)
        window = Window(args.display)
        if not window.find(args.timeout):
            sys.exit(f"bench: no Ombrel window within {args.timeout} s")
        settle(window, 2.0, args.timeout)  # the first screen settles
        for name in names:
            measure(window, name, args, app.pid)
    finally:
        if app:
            startup.stop(app)
        if server:
            server.terminate()
            server.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
