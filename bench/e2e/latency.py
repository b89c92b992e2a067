#!/usr/bin/env python3
"""End to end on loopback: from the release of the talk button on one headless client to the
start of playback on the other, through a local ombrel-peer, over a run of messages (50 by
default), one at a time. Reports the median and the 99th percentile, each stage of the way
per message and as median and 99th percentile, and the peak resident memory of the sending
and the receiving client. It measures; it never fails on time.

The stages come from what the programs write anyway: the sender's "released at" line, the
peer's request log (arrival, body end and reply of every request) and the receiver's line per
played message (its first sample handed to the speaker):
  stop tail         release -> the upload's last body byte
  poll answer       upload end -> the push host answers the receiver's long poll
  list request      poll answer -> "ptt/GetMessages" arrives
  audio request     list request -> "ptt/GetAudio" for the message arrives
  first sample      audio request -> its first sample handed to the output device

Usage: bench/e2e/latency.py [--built DIR] [--messages N] [--sentence TEXT] [--per-message]
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def start_peer(built, work):
    log = open(os.path.join(work, "peer.log"), "w")
    peer = subprocess.Popen(
        [os.path.join(built, "tools/peer/ombrel-peer"), "--bind", "127.0.0.1", "--api-port", "0",
         "--push-ports", "0,0", "--state-dir", os.path.join(work, "peer"),
         "--request-log", os.path.join(work, "peer-requests.log")],
        stdout=subprocess.PIPE, stderr=log, text=True)
    banner = peer.stdout.readline()
    m = re.search(r"127\.0\.0\.1:(\d+)/.*127\.0\.0\.1:(\d+) and :(\d+)", banner)
    if not m:
        peer.kill()
        sys.exit("bench: the peer did not start: " + banner)
    return peer, m.groups()


def client_args(built, work, who, ports):
    api, push_a, push_b = ports
    base = f"https://127.0.0.1:{api}"
    settings = {
        "api_base": f"{base}/QuarnelServer/", "asset_base": f"{base}/assets/",
        "push_host": "127.0.0.1", "push_ports": f"{push_a},{push_b}",
        "ca_file": os.path.join(work, "peer/ca.pem"), "keychain": "file",
    }
    args = [os.path.join(built, "src/app/ombrel-cli"), "--profile", os.path.join(work, who)]
    for key, value in settings.items():
        args += ["--set", f"{key}={value}"]
    return args


def run(args, log):
    """Runs one client command; answers its standard output, its standard error and its peak
    resident memory in KiB."""
    with open(log, "w") as err:
        p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=err, text=True)
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
    with open(log) as err:
        errors = err.read()
    if p.returncode != 0:
        sys.exit(f"bench: {' '.join(args[-3:])} failed:\n{errors[-2000:]}")
    return out, errors, usage.ru_maxrss


def percentile(values, p):
    """Nearest rank."""
    ordered = sorted(values)
    return ordered[max(0, min(len(ordered) - 1, -(-len(ordered) * p // 100) - 1))]


def positive_count(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"needs a whole number of 1 or more, not {text!r}")
    return value


def parse_options():
    parser = argparse.ArgumentParser(
        prog="bench/e2e/latency.py",
        description="Release of the talk button on one headless client to the start of "
                    "playback on the other, through a local ombrel-peer on loopback.")
    parser.add_argument("--built", default="build", metavar="DIR",
                        help="the build tree holding ombrel-peer and ombrel-cli (default: build)")
    parser.add_argument("--messages", type=positive_count, default=50, metavar="N",
                        help="how many messages, one at a time (default: 50)")
    parser.add_argument("--sentence", default="Testing, one two three.", metavar="TEXT",
                        help="what each message says (espeak-ng)")
    parser.add_argument("--per-message", action="store_true",
                        help="print every message's stages, not only their median and p99")
    # A mistake is one line, not argparse's usage and error; --help wins over one.
    parser.error = lambda message: parser.exit(
        2, f"{parser.prog}: {message} ({parser.prog} --help shows the usage)\n")
    opts = parser.parse_args(["--help"] if {"-h", "--help"} & set(sys.argv[1:]) else None)
    for program in ("tools/peer/ombrel-peer", "src/app/ombrel-cli"):
        if not os.access(os.path.join(opts.built, program), os.X_OK):
            parser.error(f"{os.path.join(opts.built, program)} is missing "
                         "(scripts/build release ombrel-peer ombrel-cli)")
    return opts


def read_request_log(path):
    """The peer's request log: (arrived, body ended, answered) in µs since 1970 (None for
    "-"), status, method, path and message ID per line."""
    entries = []
    with open(path) as log:
        for line in log:
            fields = line.split()
            if len(fields) < 6:
                continue
            times = [None if f == "-" else int(f) for f in fields[:3]]
            message_id = fields[6].split("=", 1)[1] if len(fields) > 6 else None
            entries.append({"arrived": times[0], "body_ended": times[1], "answered": times[2],
                            "status": int(fields[3]), "path": fields[5],
                            "message_id": message_id})
    return entries


STAGES = ("stop tail", "poll answer", "list request", "audio request", "first sample")


def stages_of(message, requests):
    """The five stages of one message in ms, from the timestamps of its way (None where a
    step is missing from the logs)."""
    def first(path, after, key, extra=lambda e: True):
        times = [e[key] for e in requests
                 if e["path"].endswith(path) and e[key] is not None and e[key] >= after
                 and extra(e)]
        return min(times) if times else None

    released = message["released_ms"] * 1000
    # The message's upload is the last one that began before the release (it streams while
    # the talk button is held).
    uploads = [e for e in requests if e["path"].endswith("ptt/SubmitMessage")
               and e["arrived"] <= released + 1000 and e["body_ended"] is not None]
    if not uploads:
        return None
    upload_end = max(uploads, key=lambda e: e["arrived"])["body_ended"]
    poll = first("http/NewMessages", upload_end, "answered", lambda e: e["status"] == 201)
    listed = poll and first("ptt/GetMessages", poll, "arrived")
    audio = listed and first("ptt/GetAudio", listed, "arrived",
                             lambda e: e["message_id"] == message["id"])
    sample = message["first_sample_us"] or None
    points = [released, upload_end, poll, listed, audio, sample]
    if any(p is None for p in points):
        return None
    return [(b - a) / 1000 for a, b in zip(points, points[1:])]


def print_stages(messages, requests, per_message):
    rows = []
    for m in messages:
        stages = stages_of(m, requests)
        if stages is None:
            progress(f"message {m['id']}: a step is missing from the logs; left out of the stages")
            continue
        rows.append(stages)
        if per_message:
            print(f"  {m['id']}: " + ", ".join(f"{n} {v:.1f}" for n, v in zip(STAGES, stages))
                  + f"; upload end to first sample {sum(stages[1:]):.1f} ms")
    if not rows:
        return
    print(f"stages over {len(rows)} messages (ms):")
    columns = list(zip(*rows)) + [[sum(r[1:]) for r in rows]]
    for name, values in zip(STAGES + ("upload end to first sample",), columns):
        print(f"  {name:28} median {statistics.median(values):7.1f}   "
              f"p99 {percentile(values, 99):7.1f}   max {max(values):7.1f}")


def progress(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def main():
    opts = parse_options()

    work = tempfile.mkdtemp(prefix="ombrel-bench-")
    peer, ports = start_peer(opts.built, work)
    receiver = None
    try:
        progress("setting up alice and bob")
        alice = client_args(opts.built, work, "alice", ports)
        bob = client_args(opts.built, work, "bob", ports)
        alice_id = run(alice + ["setup", "--name", "Alice", "--address", "email:alice@example.org"],
                       os.path.join(work, "alice-setup.log"))[0].strip()
        run(bob + ["setup", "--name", "Bob", "--address", "email:bob@example.org"],
            os.path.join(work, "bob-setup.log"))
        wav = os.path.join(work, "sentence.wav")
        subprocess.run(["espeak-ng", "-w", wav, opts.sentence], check=True)
        # Bob talks to alice first: her messages then come from his current recipient and
        # play whatever the pace (automatic playback pauses in a flood of messages from others).
        run(bob + ["send", "--to", alice_id, wav], os.path.join(work, "bob-send.log"))

        received = {}
        arrived = threading.Condition()
        receive_log = open(os.path.join(work, "bob-receive.log"), "w")
        receiver = subprocess.Popen(
            bob + ["receive", "--out", os.path.join(work, "received"), "--count",
                   str(opts.messages), "--timeout", str(60 + 30 * opts.messages)],
            stdout=subprocess.PIPE, stderr=receive_log, text=True)

        def read_received():
            for line in receiver.stdout:
                message_id, _, started, first_sample = line.rstrip("\n").split("\t")
                with arrived:
                    received[message_id] = (int(started), int(first_sample))
                    arrived.notify_all()
        threading.Thread(target=read_received, daemon=True).start()

        latencies, messages, sender_peak = [], [], 0
        for i in range(opts.messages):
            out, errors, peak = run(alice + ["send", "--to", "email:bob@example.org", wav],
                                    os.path.join(work, "alice-send.log"))
            message_id = out.strip()
            released = int(re.search(r"released at (\d+) ms", errors).group(1))
            sender_peak = max(sender_peak, peak)
            with arrived:
                if not arrived.wait_for(lambda: message_id in received, timeout=60):
                    sys.exit(f"bench: message {i + 1} ({message_id}) was not played within 60 s")
                latencies.append(received[message_id][0] - released)
                messages.append({"id": message_id, "released_ms": released,
                                 "first_sample_us": received[message_id][1]})
            if (i + 1) % 5 == 0 or i + 1 == opts.messages:
                progress(f"{i + 1} of {opts.messages} messages played")

        _, status, usage = os.wait4(receiver.pid, 0)
        receiver.returncode = os.waitstatus_to_exitcode(status)
        receiver_peak = usage.ru_maxrss
        peer.terminate()
        peer.wait()

        print(f"bench e2e: {len(latencies)} messages of "
              f"{float(subprocess.check_output(['soxi', '-D', wav])):.2f} s, one at a time, "
              "loopback, TLS")
        print(f"release to playback start: median {statistics.median(latencies):.0f} ms, "
              f"p99 {percentile(latencies, 99)} ms, min {min(latencies)} ms, "
              f"max {max(latencies)} ms")
        print(f"peak resident memory: sending client {sender_peak / 1024:.1f} MiB, "
              f"receiving client {receiver_peak / 1024:.1f} MiB")
        print_stages(messages, read_request_log(os.path.join(work, "peer-requests.log")),
                     opts.per_message)
    finally:
        if receiver and receiver.returncode is None:
            receiver.kill()
            receiver.wait()
        if peer.returncode is None:
            peer.terminate()
            peer.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
