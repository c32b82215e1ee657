#!/usr/bin/env python3
"""Load figures: the real viewer under its own Xvfb, fed by the deck-server simulator (four playing decks at
30 updates a second), with publishing on, and optionally smooth scrolling. After a warm-up that lets every
waveform arrive, prints the viewer's average CPU (in cores) and its RSS over the measured stretch."""

import argparse, json, os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from soak import free_port, sample, start_xvfb

def measure(build, smooth, warmup, seconds):
    home = tempfile.mkdtemp(prefix="kestrin-load-")
    port = free_port()
    os.makedirs(os.path.join(home, ".config", "KestrinViewer"))
    with open(os.path.join(home, ".config", "KestrinViewer", "settings_lite.json"), "w") as f:
        json.dump({"ipAddress": "127.0.0.1", "port": port, "syphonSpoutEnabled": True, "smoothScroll": smooth}, f)

    xvfb, display = start_xvfb()
    env = dict(os.environ, HOME=home, DISPLAY=display)
    processes = [xvfb]
    try:
        viewer = subprocess.Popen([os.path.join(build, "KestrinViewerLite")], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        processes.append(viewer)
        processes.append(subprocess.Popen([os.path.join(build, "kestrin-simulator"), "--port", str(port), "--rate", "30",
                                           "--decks", "4", "--track-interval", "0", "--quiet"],
                                          env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(warmup)
        first = sample(viewer.pid, 0.0)
        start = time.monotonic()
        peak = first["rss_mb"]
        while time.monotonic() - start < seconds:
            time.sleep(1.0)
            peak = max(peak, sample(viewer.pid, 0.0)["rss_mb"])
        last = sample(viewer.pid, 0.0)
        cores = (last["cpu_s"] - first["cpu_s"]) / (time.monotonic() - start)
        if viewer.poll() is not None:
            raise SystemExit("load: the viewer ended early")
        return cores, last["rss_mb"], peak
    finally:
        for p in reversed(processes):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(home, ignore_errors=True)

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--warmup", type=float, default=15)
    parser.add_argument("--seconds", type=float, default=30)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    for smooth in (False, True):
        cores, rss, peak = measure(build, smooth, args.warmup, args.seconds)
        print("load: publishing on, smooth scrolling %-3s  CPU %.2f cores  RSS %.1f MB (peak %.1f MB)"
              % ("on" if smooth else "off", cores, rss, peak), flush=True)

if __name__ == "__main__":
    main()
