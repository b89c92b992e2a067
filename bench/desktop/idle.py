#!/usr/bin/env python3
"""What the desktop app costs sitting idle on the talk screen, and how early its messages
begin, on one run: a sound server of its own (a JACK dummy server, or PulseAudio with a null
sink), a local ombrel-peer, and `ombrel` under a virtual X server with openbox, set up and with
a recipient chosen.

It reports the app's CPU over --seconds of idle (and the sound server's over the same time),
as a share of one core, read from /proc; then it holds the space bar --presses times and reads
from the app's log, for each message, how long before the press its first sample was taken
(negative: the message begins after the press, and its start is cut); last it has --plays
messages sent to the app, each after a quiet spell, and reads how soon after the start of its
playback the first sample went out to the device. It measures; it never fails on figures.

Usage: bench/desktop/idle.py [--built DIR] [--server jack|pulse] [--display :N]
                             [--seconds S] [--presses N] [--plays N]
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import startup  # noqa: E402  (the display and the command line, as the start-up bench has them)

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
ENDED = re.compile(r"AudioManager: recording ended after (\d+) buffers; its first sample was "
                   r"taken (-?\d+) ms before the start")
PLAYED = re.compile(r"Audio output: first sample out (\d+) ms after the start, (.*)")


def cpu_seconds(pid):
    """User and system time of the process and all its threads so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def thread_seconds(pid):
    """{thread id: (name, user and system time so far)} of each thread of the process."""
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                text = f.read()
        except FileNotFoundError:
            continue  # ended meanwhile
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        threads[tid] = (name, (int(fields[11]) + int(fields[12])) / CLOCK_TICKS)
    return threads


def thread_shares(before, after, wall):
    """Each thread's share of a core between two readings, busiest first; a thread that began
    meanwhile counts from 0, one that ended is gone."""
    shares = []
    for tid, (name, seconds) in after.items():
        share = 100 * (seconds - before.get(tid, (name, 0.0))[1]) / wall
        shares.append((share, name, tid))
    return sorted(shares, reverse=True)


def answers(command, env=None):
    """Whether `command` succeeds within a few seconds (a server starting up may hold it)."""
    try:
        return subprocess.run(command, env=env, capture_output=True, timeout=5).returncode == 0
    except subprocess.TimeoutExpired:
        return False


def wait_for(check, timeout, what):
    limit = time.monotonic() + timeout
    while time.monotonic() < limit:
        if check():
            return
        time.sleep(0.1)
    sys.exit(f"bench: {what} within {timeout:.0f} s")


class Work:
    """Everything the bench starts, stopped in reverse order on the way out."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="ombrel-idle-bench-")
        self.started = []

    def start(self, name, command, env=None, stdout=None):
        log = open(os.path.join(self.dir, name + ".log"), "w")
        process = subprocess.Popen(command, env=env, stdout=stdout or log, stderr=log,
                                   text=True)
        self.started.append(process)
        return process

    def stop(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


def start_sound_server(kind, work):
    """Starts the server; answers the environment the app needs to use it, and the server."""
    env = dict(os.environ)
    if kind == "jack":
        name = f"ombrel-idle-{os.getpid()}"
        server = work.start("jackd", ["jackd", "-n", name, "-d", "dummy", "-r", "48000",
                                      "-p", "1024"])
        env["JACK_DEFAULT_SERVER"] = name
        wait_for(lambda: answers(["jack_lsp", "-s", name]), 30, "the JACK server did not answer")
        return env, server
    runtime = os.path.join(work.dir, "pulse")
    os.makedirs(runtime)
    env["PULSE_RUNTIME_PATH"] = runtime
    # No JACK server of another user on this machine is reached by mistake.
    env["JACK_DEFAULT_SERVER"] = f"ombrel-idle-none-{os.getpid()}"
    server = work.start("pulseaudio", ["pulseaudio", "-n", "--daemonize=no",
                                       "--exit-idle-time=-1", "--disallow-exit",
                                       "--load=module-native-protocol-unix",
                                       "--load=module-null-sink sink_name=ombrel_null"], env=env)
    wait_for(lambda: answers(["pactl", "info"], env), 30, "PulseAudio did not answer")
    for command in (["pactl", "set-default-sink", "ombrel_null"],
                    ["pactl", "set-default-source", "ombrel_null.monitor"]):
        subprocess.run(command, env=env, check=True, capture_output=True)
    return env, server


def set_up_accounts(built, work):
    """A peer, alice and bob, and a first message from alice to bob, which makes bob her
    recipient. Answers the settings alice's app needs."""
    peer = work.start("peer", [os.path.join(built, "tools/peer/ombrel-peer"), "--bind",
                               "127.0.0.1", "--api-port", "0", "--push-ports", "0,0",
                               "--state-dir", os.path.join(work.dir, "peer")],
                      stdout=subprocess.PIPE)
    banner = peer.stdout.readline()
    m = re.search(r"127\.0\.0\.1:(\d+)/.*127\.0\.0\.1:(\d+) and :(\d+)", banner)
    if not m:
        sys.exit("bench: the peer did not start: " + banner.strip())
    api, push_a, push_b = m.groups()
    settings = ["--set", f"api_base=https://127.0.0.1:{api}/QuarnelServer/",
                "--set", f"asset_base=https://127.0.0.1:{api}/assets/",
                "--set", "push_host=127.0.0.1", "--set", f"push_ports={push_a},{push_b}",
                "--set", f"ca_file={os.path.join(work.dir, 'peer/ca.pem')}",
                "--set", "keychain=file"]
    cli = os.path.join(built, "src/app/ombrel-cli")
    tone = os.path.join(work.dir, "tone.wav")
    with wave.open(tone, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(bytes(2 * 16000))
    for who, args in (("alice", ["setup", "--name", "Alice", "--address",
                                 "email:alice@example.org"]),
                      ("bob", ["setup", "--name", "Bob", "--address", "email:bob@example.org"]),
                      ("alice", ["send", "--to", "email:bob@example.org", tone])):
        done = subprocess.run([cli, "--profile", os.path.join(work.dir, who)] + settings + args,
                              capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit(f"bench: ombrel-cli {args[0]} for {who} failed: "
                     f"{done.stderr.strip().splitlines()[-1:]}")
    return settings


def main():
    parser = argparse.ArgumentParser(prog="bench/desktop/idle.py",
                                     description=__doc__.split("\n\n")[0])
    parser.add_argument("--built", default="build", metavar="DIR",
                        help="the release tree (default: build)")
    parser.add_argument("--server", default="jack", choices=("jack", "pulse"),
                        help="the sound server to start: a JACK dummy server or PulseAudio "
                             "with a null sink (default: jack)")
    parser.add_argument("--display", default=":134", metavar=":N",
                        help="X display, started when none answers (default: :134)")
    parser.add_argument("--seconds", type=float, default=60.0, metavar="S",
                        help="idle time measured (default: 60)")
    parser.add_argument("--settle", type=float, default=10.0, metavar="S",
                        help="seconds the window stays up before the measure (default: 10)")
    parser.add_argument("--presses", type=int, default=3, metavar="N",
                        help="messages recorded after the idle time (default: 3)")
    parser.add_argument("--plays", type=int, default=2, metavar="N",
                        help="messages received and played after the presses, each after "
                             "--play-gap seconds of quiet (default: 2)")
    parser.add_argument("--play-gap", type=float, default=15.0, metavar="S",
                        help="quiet before each of those messages (default: 15)")
    parser.add_argument("--hold", type=float, default=2.0, metavar="S",
                        help="how long each press lasts (default: 2)")
    parser.add_argument("--timeout", type=float, default=60.0, metavar="S",
                        help="seconds to wait for the window and each message (default: 60)")
    args = startup.parse_arguments(parser)
    if args.seconds <= 0 or args.presses < 0 or args.hold <= 0 or args.plays < 0 \
            or args.play_gap < 0:
        parser.error("--seconds and --hold must be above 0, --presses, --plays and --play-gap "
                     "at least 0")
    server_tools = ("jackd", "jack_lsp") if args.server == "jack" else ("pulseaudio", "pactl")
    for tool in ("Xvfb", "xdpyinfo", "openbox", "xdotool") + server_tools:
        if not shutil.which(tool):
            sys.exit(f"bench: {tool} is not installed")
    for program in ("src/app/ombrel", "src/app/ombrel-cli", "tools/peer/ombrel-peer"):
        if not os.access(os.path.join(args.built, program), os.X_OK):
            sys.exit(f"bench: {args.built}/{program} is not built "
                     "(scripts/build release ombrel ombrel-cli ombrel-peer)")
    print(f"idle desktop app on {args.server}: CPU over {args.seconds:.0f} s on the talk screen, "
          "and where messages begin against the press", flush=True)

    # Stopped from outside, it still stops what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("bench: stopped"))
    work = Work()
    display = None
    try:
        env, server = start_sound_server(args.server, work)
        settings = set_up_accounts(args.built, work)
        display = startup.ensure_display(args.display)
        env["DISPLAY"] = args.display
        work.start("openbox", ["openbox"], env=env)
        profile = os.path.join(work.dir, "alice")
        app = work.start("ombrel", [os.path.join(args.built, "src/app/ombrel"), "--profile",
                                    profile] + settings + ["--set", "map_tile_url="], env=env)
        window = []

        def find_window():
            window[:] = subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                        "^Ombrel$"], env=env, capture_output=True,
                                       text=True).stdout.split()
            if app.poll() is not None:
                sys.exit(f"bench: ombrel ended with status {app.returncode}")
            return bool(window)
        wait_for(find_window, args.timeout, "no Ombrel window")
        time.sleep(args.settle)
        # Without a device it records silence on the real clock: nothing here would be measured.
        with open(os.path.join(work.dir, "ombrel.log")) as f:
            notice = [line.strip() for line in f if "plays into nothing" in line]
        if notice:
            sys.exit(f"bench: the app did not get the sound device: {notice[0]}")

        wall, app_cpu, server_cpu = time.monotonic(), cpu_seconds(app.pid), cpu_seconds(server.pid)
        app_threads, server_threads = thread_seconds(app.pid), thread_seconds(server.pid)
        time.sleep(args.seconds)
        wall = time.monotonic() - wall
        app_share = 100 * (cpu_seconds(app.pid) - app_cpu) / wall
        server_share = 100 * (cpu_seconds(server.pid) - server_cpu) / wall
        print(f"idle CPU: ombrel {app_share:.2f} % of a core, {args.server} server "
              f"{server_share:.2f} % (over {wall:.0f} s)", flush=True)
        for who, pid, before in (("ombrel", app.pid, app_threads),
                                 (args.server, server.pid, server_threads)):
            shares = thread_shares(before, thread_seconds(pid), wall)
            busy = [f"{name} {share:.2f} %" for share, name, _ in shares if share >= 0.01]
            print(f"  {who}: {len(shares)} threads; those that ran: "
                  f"{', '.join(busy) or 'none'}", flush=True)

        log_path = os.path.join(profile, "data", "ombrel.log")
        subprocess.run(["xdotool", "windowactivate", "--sync", window[0]], env=env,
                       capture_output=True)
        before_ms = []
        for press in range(args.presses):
            seen = len(ended_lines(log_path))
            subprocess.run(["xdotool", "keydown", "space"], env=env, check=True)
            time.sleep(args.hold)
            subprocess.run(["xdotool", "keyup", "space"], env=env, check=True)
            wait_for(lambda: len(ended_lines(log_path)) > seen, args.timeout,
                     f"message {press + 1} was not recorded (see {log_path})")
            buffers, ms = ended_lines(log_path)[-1]
            before_ms.append(ms)
            print(f"message {press + 1}: {buffers} buffers, first sample {ms} ms before the press",
                  flush=True)
            time.sleep(2)  # its upload ends; the screen is idle again
        if before_ms:
            print(f"first sample before the press: median {statistics.median(before_ms):.0f} ms, "
                  f"least {min(before_ms)} ms (negative: the start of the message is cut)")
        for play in range(args.plays):
            time.sleep(args.play_gap)
            seen = len(played_lines(log_path))
            send = [os.path.join(args.built, "src/app/ombrel-cli"), "--profile",
                    os.path.join(work.dir, "bob")] + settings + [
                    "send", "--to", "email:alice@example.org", os.path.join(work.dir, "tone.wav")]
            subprocess.run(send, capture_output=True)
            limit = time.monotonic() + args.timeout
            while len(played_lines(log_path)) <= seen and time.monotonic() < limit:
                time.sleep(0.1)
            lines = played_lines(log_path)
            if len(lines) <= seen:
                print(f"played message {play + 1}: no first sample logged (a build that does not "
                      "log it, or nothing played)", flush=True)
                break
            ms, how = lines[-1]
            print(f"played message {play + 1} after {args.play_gap:.0f} s of quiet: first sample "
                  f"out {ms} ms after the start, {how}", flush=True)
    finally:
        work.stop()
        if display:
            display.terminate()
            display.wait()


def played_lines(path):
    """(ms from the start to the first sample out, how the speaker was) of each playback."""
    try:
        with open(path) as f:
            return [(int(m.group(1)), m.group(2)) for m in map(PLAYED.search, f) if m]
    except FileNotFoundError:
        return []


def ended_lines(path):
    """(buffers, ms before the press) of each recording the app logged."""
    try:
        with open(path) as f:
            return [(int(m.group(1)), int(m.group(2))) for m in map(ENDED.search, f) if m]
    except FileNotFoundError:
        return []


if __name__ == "__main__":
    main()
