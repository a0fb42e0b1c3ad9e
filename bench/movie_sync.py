#!/usr/bin/env python3
"""Picture against sound in a playing movie.

A movie flashes white and beeps at the same instants, once a second. The
player plays it on a page (offscreen) while its sound is recorded through a
PulseAudio null sink of our own; the player writes when it showed each
picture (QUILLMARK_FRAME_LOG). For each beep heard, the offset is the beep's
start minus the time its flash was shown (positive: the sound comes late).

Scenes (each its own run of the player):
  once    a 60 s QuickTime movie (Cinepak + PCM) played once
  loop    a 4 s QuickTime movie, Loop=1 (the player's own loop), after a
          WaitBefore of 1 s, 8 laps
  restart a 4 s AVI, Loop=1 (started again by its element at each end), 5 laps

Per scene: the offsets' median and range, and how much further the sound
falls behind each lap (a straight line through the offsets of the laps).

usage: movie_sync.py --bin build/quillmark [--bin OTHER ...] [--runs N] [--scenes once,loop,restart]
Several binaries are run alternately, N runs each; medians over the runs.
Last line: "movie sync: worst offset X ms, worst drift Y ms a lap (goal: within 40 ms, <= 2 ms a lap)".
"""
import argparse
import array
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

RATE = 44100        # the recording's
FLASH_EVERY = 1000  # ms
FPS = 15

SCENES = {
    # name: (container, seconds, page settings, how long the player runs, laps to fit)
    "once": ("mov", 60, "Loop=0\r\n", 63, 0),
    "loop": ("mov", 4, "Loop=1\r\nWaitBefore=1\r\n", 34, 4000),
    "restart": ("avi", 4, "Loop=1\r\n", 22, 4000),
}


def make_movie(path, container, seconds):
    """A black movie whose first frame of every second is white, with a
    1 kHz beep of 50 ms at the start of every second."""
    vcodec = ["-c:v", "cinepak"]
    acodec = ["-c:a", "pcm_s16be" if container == "mov" else "pcm_s16le"]
    subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", f"color=c=black:size=160x120:rate={FPS}:duration={seconds}",
         "-f", "lavfi", "-i", f"aevalsrc='if(lt(mod(t\\,1)\\,0.05)\\,0.8*sin(2*PI*1000*t)\\,0)':s=22050:d={seconds}",
         "-vf", f"drawbox=c=white:t=fill:enable='lt(mod(t\\,1)\\,{1 / FPS - 0.001:.4f})'",
         *vcodec, *acodec, "-ac", "1", "-t", str(seconds), str(path)],
        check=True, stdin=subprocess.DEVNULL)


def make_disc(root, scene):
    container, seconds, settings, _, _ = SCENES[scene]
    data = root / "Data"
    data.mkdir(parents=True)
    make_movie(data / f"m.{container}", container, seconds)
    is_avi = 1 if container == "avi" else 0
    (data / "default.qmk").write_bytes(
        (f"[General]\r\nMovie1=M\r\n[M]\r\nIsAVI={is_avi}\r\nX=0\r\nY=0\r\nCX=160\r\nCY=136\r\n"
         f"Path=m.{container}\r\n{settings}").encode())


class Pulse:
    """A PulseAudio server of our own with a null sink, and its monitor."""

    def __init__(self, work):
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(work / "xdg"), HOME=str(work / "home"))
        (work / "xdg").mkdir(mode=0o700)
        (work / "home").mkdir()
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-null-sink sink_name=qm_sink", "--load=module-native-protocol-unix"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                break
            time.sleep(0.1)
        # Keeps the sink running between sounds.
        self.keep = subprocess.Popen(["pacat", "--playback", "--raw", "--format=s16le", "--rate=44100",
                                      "--channels=2", "/dev/zero"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        for p in (self.keep, self.server):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()


class Recorder:
    """The sink's monitor read as it plays (parec, 5 ms fragments), each
    read stamped with the system time: a stretch of samples was heard at the
    latest when it arrived, so the earliest (arrival - samples so far / rate)
    is when the first sample was heard."""

    def __init__(self, pulse):
        self.proc = subprocess.Popen(
            ["parec", "--device=qm_sink.monitor", "--format=s16le", f"--rate={RATE}", "--channels=1",
             "--latency-msec=5", "--raw"], env=pulse.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.data = bytearray()
        self.start = float("inf")
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 4096)
            now = time.time()
            if not chunk:
                return
            self.data += chunk
            self.start = min(self.start, now - (len(self.data) // 2) / RATE)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.thread.join(5)
        samples = array.array("h")
        samples.frombytes(bytes(self.data[: len(self.data) // 2 * 2]))
        return samples, self.start


def beeps(samples, start):
    """The system time of each beep's first loud sample."""
    out, quiet, i = [], RATE, 0
    for i, v in enumerate(samples):
        if abs(v) > 6000:
            if quiet > RATE // 5:
                out.append(start + i / RATE)
            quiet = 0
        else:
            quiet += 1
    return out


def flashes(log):
    """(movie ms, system time in s) of each flash shown: each picture due in
    the first frame of a second, every time it was shown (a movie started
    again shows its times again)."""
    out = []
    for line in Path(log).read_text().split("\n"):
        parts = line.split()
        if len(parts) == 2:
            wall, ms = int(parts[0]), int(parts[1])
            if ms % FLASH_EVERY < 1000 // FPS:
                out.append((ms, wall / 1e6))
    return out


def run_scene(binary, scene, work, pulse):
    disc = work / f"disc-{scene}"
    if not disc.exists():
        make_disc(disc, scene)
    _, seconds, _, run_for, lap = SCENES[scene]
    log = work / "frames.log"
    if log.exists():
        log.unlink()
    script = work / "script.txt"
    script.write_text(f"wait {run_for * 1000}\nquit\n")
    rec = Recorder(pulse)
    time.sleep(1)
    env = dict(pulse.env, QT_QPA_PLATFORM="offscreen", QUILLMARK_FRAME_LOG=str(log),
               XDG_CONFIG_HOME=str(work / "cfg"))
    subprocess.run([binary, "--disc", str(disc), "--screen", "640x480", "--script", str(script)],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=run_for + 60)
    samples, start = rec.stop()
    heard = beeps(samples, start)
    seen = flashes(log) if log.exists() else []
    # Each beep against the flash shown nearest to it.
    pairs = []
    for ms, shown in seen:
        near = min(heard, key=lambda b: abs(b - shown), default=None)
        if near is not None and abs(near - shown) < 0.4:
            pairs.append((ms, shown, (near - shown) * 1000))
    return pairs


def summarise(pairs, lap):
    if not pairs:
        return None
    offsets = [o for _, _, o in pairs]
    median, low, high = statistics.median(offsets), min(offsets), max(offsets)
    drift = 0.0
    if lap:
        # The offsets' straight line against time, in laps; the first second
        # (the sound device starting) is left out.
        t0 = pairs[0][1]
        fit = [(t, o) for _, t, o in pairs if t - t0 >= FLASH_EVERY / 1000] or [(t, o) for _, t, o in pairs]
        xs = [(t - t0) * 1000 / lap for t, _ in fit]
        ys = [o for _, o in fit]
        mx, my = statistics.mean(xs), statistics.mean(ys)
        var = sum((x - mx) ** 2 for x in xs)
        drift = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / var if var else 0.0
    return median, low, high, drift, len(pairs)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", action="append", required=True)
    ap.add_argument("--runs", type=int, default=1)
    ap.add_argument("--scenes", default="once,loop,restart")
    args = ap.parse_args()
    for tool in ("pulseaudio", "pacat", "parec", "pactl", "ffmpeg"):
        if not shutil.which(tool):
            print(f"movie sync: {tool} is not installed")
            return 1
    scenes = args.scenes.split(",")
    work = Path(tempfile.mkdtemp(prefix="qm-sync."))
    pulse = Pulse(work)
    results = {}  # (binary, scene) -> list of summaries
    try:
        for run in range(args.runs):
            for scene in scenes:
                for binary in args.bin:
                    s = summarise(run_scene(binary, scene, work, pulse), SCENES[scene][4])
                    results.setdefault((binary, scene), []).append(s)
                    if s:
                        print(f"run {run + 1} {scene:8s} {binary}: median {s[0]:+.1f} ms, range {s[1]:+.1f}..{s[2]:+.1f},"
                              f" {s[3]:+.2f} ms a lap ({s[4]} flashes)", flush=True)
                    else:
                        print(f"run {run + 1} {scene:8s} {binary}: no flash heard", flush=True)
    finally:
        pulse.close()
        shutil.rmtree(work, ignore_errors=True)
    worst_offset = worst_drift = 0.0
    for binary in args.bin:
        for scene in scenes:
            got = [s for s in results.get((binary, scene), []) if s]
            if not got:
                print(f"{scene:8s} {binary}: nothing measured")
                worst_offset = float("inf")
                continue
            med = statistics.median(s[0] for s in got)
            lo = min(s[1] for s in got)
            hi = max(s[2] for s in got)
            drift = statistics.median(s[3] for s in got)
            print(f"{scene:8s} {binary}: median offset {med:+.1f} ms (range {lo:+.1f}..{hi:+.1f}),"
                  f" {drift:+.2f} ms a lap, {len(got)} runs")
            if binary == args.bin[0]:
                worst_offset = max(worst_offset, abs(lo), abs(hi))
                worst_drift = max(worst_drift, abs(drift))
    ok = worst_offset <= 40 and worst_drift <= 2
    print(f"movie sync: worst offset {worst_offset:.1f} ms, worst drift {worst_drift:.2f} ms a lap"
          f" (goal: within 40 ms, <= 2 ms a lap)")
    return 0 if ok else 1


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    sys.exit(main())
