#!/usr/bin/env python3
"""What the player really plays, heard through a PulseAudio null sink:
a wave played once ends with its last sample, a looping one plays on
without gaps, a page without a sound stops it, and a movie's sound, in
every sound format of the period, is heard for its whole length.

usage: QUILLMARK=path/to/quillmark sound_test.py
"""
import array
import math
import os
import subprocess
import tempfile
import time
import unittest
import sys
import wave
from pathlib import Path

from harness import Disc, qmmedia, run_player

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts"))
import make_movies  # noqa: E402

RATE = 22050


def tone(path, seconds, freq, amplitude=0.5):
    n = int(seconds * RATE)
    samples = array.array("h", (int(amplitude * 32767 * math.sin(2 * math.pi * freq * i / RATE)) for i in range(n)))
    path.parent.mkdir(parents=True, exist_ok=True)
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def segments(path, window_ms=10, threshold=0.05):
    """(start_s, end_s, frequency) of each stretch of sound in a recording."""
    with wave.open(str(path)) as w:
        rate, width, channels = w.getframerate(), w.getsampwidth(), w.getnchannels()
        data = array.array("h", w.readframes(w.getnframes()))
    assert width == 2 and channels == 1
    step = rate * window_ms // 1000
    loud = []
    for i in range(0, len(data) - step, step):
        chunk = data[i:i + step]
        rms = math.sqrt(sum(s * s for s in chunk) / len(chunk)) / 32768
        crossings = sum(1 for a, b in zip(chunk, chunk[1:]) if (a < 0) != (b < 0))
        loud.append((rms > threshold, crossings * 1000 / (2 * window_ms)))
    out, start = [], None
    for k, (on, _) in enumerate(loud + [(False, 0)]):
        if on and start is None:
            start = k
        elif not on and start is not None:
            freqs = sorted(f for _, f in loud[start:k])
            out.append((start * window_ms / 1000, k * window_ms / 1000, freqs[len(freqs) // 2]))
            start = None
    return out


class HeardSound(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.TemporaryDirectory(prefix="qmpulse-")
        os.chmod(self.runtime.name, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime.name)
        self.procs = []
        self.procs.append(subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
             "--load=module-null-sink sink_name=qm_sink", "--load=module-native-protocol-unix"],
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        for _ in range(100):
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        else:
            self.fail("no sound server")
        # Keeps the sink running, so the recording has no gaps of its own.
        self.procs.append(subprocess.Popen(
            ["pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=2", "/dev/zero"],
            env=self.env))

    def tearDown(self):
        for p in reversed(self.procs):
            p.kill()
            p.wait()
        self.runtime.cleanup()

    def record(self, path, seconds):
        """Records the sink into `path` for `seconds`, once the capture runs."""
        recorder = subprocess.Popen(
            ["ffmpeg", "-loglevel", "error", "-f", "pulse", "-fragment_size", "1764", "-i", "qm_sink.monitor",
             "-t", str(seconds), "-ac", "1", "-ar", str(RATE), str(path)], env=self.env)
        self.procs.append(recorder)
        time.sleep(2.5)  # the capture starts about 2 s after launch
        return recorder

    def test_once_loop_and_stop(self):
        disc = Disc()
        try:
            # The sound played once is IMA ADPCM, as many discs stored theirs.
            pcm = Path(disc.tmp.name) / "once-pcm.wav"
            tone(pcm, 0.5, 1000)
            subprocess.run(["sox", str(pcm), "-e", "ima-adpcm", str(disc.root / "Data" / "once.wav")], check=True)
            tone(disc.root / "Data" / "loop.wav", 0.3, 500)
            disc.page("once.qmk", "[General]\nWave=once.wav\nLoop=0\nButton1=N\n[N]\nCX=10\nCY=10\ntarget=loop.qmk\n")
            disc.page("loop.qmk", "[General]\nWave=loop.wav\nButton1=N\n[N]\nCX=10\nCY=10\ntarget=quiet.qmk\n")
            disc.page("quiet.qmk", "[General]\nWave=\n")
            heard = Path(disc.tmp.name) / "heard.wav"
            recorder = self.record(heard, 12)
            env = dict(self.env, QT_QPA_PLATFORM="offscreen")
            r = run_player(disc, script=["wait 1500", "click N", "wait 2000", "click N", "wait 1500", "quit"],
                           page="once.qmk", env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            recorder.wait(timeout=30)
            heard_segments = segments(heard)
        finally:
            disc.cleanup()
        self.assertEqual(len(heard_segments), 2, heard_segments)
        (s1, e1, f1), (s2, e2, f2) = heard_segments
        # Once: the whole half second of ADPCM, no more, at its own pitch.
        self.assertAlmostEqual(f1, 1000, delta=60)
        self.assertAlmostEqual(e1 - s1, 0.5, delta=0.04)
        # Looped: one stretch of about two seconds from a 0.3 s sound, so it
        # went round several times without a gap, then stopped.
        self.assertAlmostEqual(f2, 500, delta=40)
        self.assertAlmostEqual(e2 - s2, 2.0, delta=0.4)
        self.assertGreater(s2, e1 + 0.5)

    def test_a_movies_wait_never_silences_the_page_sound(self):
        disc = Disc()
        try:
            tone(disc.root / "Data" / "loop.wav", 0.3, 500)
            disc.page("a.qmk", "[General]\nWave=loop.wav\nButton1=N\n[N]\nCX=10\nCY=10\ntarget=b.qmk\n")
            # The same sound carries on; the movie holds the page for 3 s first.
            disc.page("b.qmk", "[General]\nWave=loop.wav\nMovie1=M\n"
                               "[M]\nIsAVI=1\nX=20\nY=20\nCX=40\nCY=40\nPath=none.avi\nWaitBefore=3\n")
            heard = Path(disc.tmp.name) / "heard.wav"
            recorder = self.record(heard, 11)
            env = dict(self.env, QT_QPA_PLATFORM="offscreen")
            r = run_player(disc, script=["wait 1000", "click N", "wait 1500", "quit"], page="a.qmk", env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            recorder.wait(timeout=30)
            heard_segments = segments(heard)
        finally:
            disc.cleanup()
        # One unbroken stretch through the wait: about 1 s before the click,
        # 3 s of wait, 1.5 s after.
        self.assertEqual(len(heard_segments), 1, heard_segments)
        start, end, freq = heard_segments[0]
        self.assertAlmostEqual(freq, 500, delta=40)
        self.assertGreater(end - start, 5.0)


    def test_every_movie_sound_is_heard_whole(self):
        # One row per sound format: the movies of make_movies.py that carry
        # a sound, played one after the other, a second of silence between.
        seconds = 3.0
        rows = [(name, info) for name, (_, info) in make_movies.MOVIES.items() if "sound" in info]
        disc = Disc()
        try:
            made = Path(disc.tmp.name) / "movies"
            make_movies.make(made, seconds, names=[name for name, _ in rows])
            for i, (name, _) in enumerate(rows):
                disc.file("Data/" + name, (made / name).read_bytes())
                nxt = f"p{i + 1}.qmk" if i + 1 < len(rows) else "Exit"
                disc.page(f"p{i}.qmk", f"[General]\nMovie1=M\n[M]\nIsAVI={int(name.endswith('.avi'))}\n"
                                       f"CX=64\nCY=64\nPath={name}\nWaitBefore=1\ntarget={nxt}\n")
            heard = Path(disc.tmp.name) / "heard.wav"
            recorder = self.record(heard, 8 * len(rows))
            env = dict(self.env, QT_QPA_PLATFORM="offscreen")
            r = run_player(disc, script=None, page="p0.qmk", env=env, timeout=8 * len(rows))
            self.assertEqual(r.returncode, 0, r.stderr)
            recorder.terminate()
            recorder.wait(timeout=30)
            # A click of a few milliseconds (a busy machine's sound server
            # catching up) is no sound of its own.
            heard_segments = [seg for seg in segments(heard) if seg[1] - seg[0] >= 0.05]
        finally:
            disc.cleanup()
        self.assertEqual(r.of("exit")[0]["reason"], "exit")
        self.assertEqual(len(heard_segments), len(rows), heard_segments)
        if os.environ.get("QM_VERBOSE"):
            print(heard_segments, file=sys.stderr)
        for (name, info), (start, end, freq) in zip(rows, heard_segments):
            with self.subTest(movie=name, sound=info["sound"]):
                self.assertAlmostEqual(end - start, seconds, delta=0.05 * seconds)
                if "tone" in info:
                    self.assertAlmostEqual(freq, info["tone"], delta=60)

    def test_muted_means_silent_for_waves_and_movies(self):
        disc = Disc()
        try:
            tone(disc.root / "Data" / "loop.wav", 0.3, 500)
            made = Path(disc.tmp.name) / "movies"
            make_movies.make(made, 2.0, names=["raw24_pcm.avi"])
            disc.file("Data/tone.avi", (made / "raw24_pcm.avi").read_bytes())
            disc.page("a.qmk", "[General]\nWave=loop.wav\nButton1=N\n[N]\nCX=10\nCY=10\ntarget=m.qmk\n")
            disc.page("m.qmk", "[General]\nMovie1=M\n[M]\nIsAVI=1\nCX=64\nCY=64\nPath=tone.avi\n")
            heard = Path(disc.tmp.name) / "heard.wav"
            recorder = self.record(heard, 10)
            env = dict(self.env, QT_QPA_PLATFORM="offscreen")
            # Heard, muted, heard again; then muted, a movie with a tone
            # starts and plays out unheard.
            r = run_player(disc, script=["wait 1000", "key Ctrl+M", "wait 1500", "key Ctrl+M", "wait 1000",
                                         "key Ctrl+M", "click N", "wait 2500", "quit"], page="a.qmk", env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            recorder.wait(timeout=30)
            heard_segments = [seg for seg in segments(heard) if seg[1] - seg[0] >= 0.05]
        finally:
            disc.cleanup()
        self.assertEqual([e["op"] for e in r.of("sound") if e["op"] in ("mute", "unmute")],
                         ["mute", "unmute", "mute"])
        self.assertIn("playing", [e["state"] for e in r.of("movie")], r.stderr)
        self.assertEqual(len(heard_segments), 2, heard_segments)
        (s1, e1, f1), (s2, e2, f2) = heard_segments
        self.assertAlmostEqual(f1, 500, delta=40)
        self.assertAlmostEqual(f2, 500, delta=40)
        self.assertAlmostEqual(e1 - s1, 1.0, delta=0.3)
        self.assertAlmostEqual(s2 - e1, 1.5, delta=0.3)
        self.assertAlmostEqual(e2 - s2, 1.0, delta=0.3)


if __name__ == "__main__":
    unittest.main(verbosity=2)
