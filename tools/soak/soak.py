#!/usr/bin/env python3
"""Soak run: the real viewer for a long stretch under its own Xvfb, fed by the deck-server simulator with
faults and by a hostile sender on loopback, with publishing and TouchEngine on. Samples the viewer's RSS,
CPU, descriptors, threads and shared memory, writes a CSV and a PNG plot, and fails when memory, descriptors
or threads grow after warm-up, when the viewer stops answering, or when it dies."""

import argparse, json, os, random, signal, socket, struct, subprocess, sys, tempfile, threading, time

def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]

def start_xvfb():
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                            pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise SystemExit("soak: Xvfb did not start")
        number += chunk
    os.close(read_end)
    return xvfb, ":" + number.decode().strip()

# The wire formats, for the hostile sender and the probe: MessagePack written by hand, a few shapes only.
def mp_str(text):
    b = text.encode()
    return (bytes([0xa0 | len(b)]) if len(b) < 32 else b"\xd9" + bytes([len(b)])) + b

def mp_bin(b):
    return (b"\xc4" + bytes([len(b)]) if len(b) < 256 else b"\xc5" + struct.pack(">H", len(b))) + b

def mp_uint(v):
    return b"\xcf" + struct.pack(">Q", v)

def mp_map(pairs):
    return bytes([0x80 | len(pairs)]) + b"".join(mp_str(k) + v for k, v in pairs)

def meta_datagram(deck, title):
    return b"\x02" + mp_map([("Deck", bytes([deck])), ("Title", mp_str(title)), ("Artist", mp_str("Probe")),
                             ("Album", mp_str("Soak")), ("FilePath", mp_str(""))])

def raw_chunk(name, total, order, data):
    return b"\x03" + name[:32].ljust(32, b"\0") + struct.pack("<QI", total, order) + data

def packed_chunk(name, total, order, data):
    return b"\x05" + mp_map([("Type", mp_str("waveform")), ("Hash", mp_bin(name)), ("Total", mp_uint(total)),
                             ("Order", b"\xce" + struct.pack(">I", order)), ("Data", mp_bin(data))])

def hostile_sender(port, stop, rng):
    """Everything a hostile host on the LAN might send, a few hundred datagrams a second."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    counter = 0
    while not stop.is_set():
        counter += 1
        kind = counter % 8
        name = ("hostile-%d" % counter).encode()
        if kind == 0:
            datagram = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 1500)))
        elif kind == 1:  # truncated MessagePack
            datagram = meta_datagram(4, "x" * 20)[: rng.randint(1, 20)]
        elif kind == 2:  # hostile counts
            datagram = bytes([rng.choice([1, 2, 5])]) + b"\xdf\xff\xff\xff\xff" + b"\xdd\xff\xff\xff\xff"
        elif kind == 3:  # oversized: never received whole
            datagram = b"\x01" + bytes(9000)
        elif kind == 4:  # chunks under ever-new names, announcing huge totals
            datagram = raw_chunk(name, rng.choice([1 << 26, 1 << 40, (1 << 64) - 1]), 0, bytes(1000))
        elif kind == 5:
            datagram = packed_chunk(name, 1 << 27, rng.randint(0, 1 << 31), bytes(1000))
        elif kind == 6:  # overshooting its total
            datagram = raw_chunk(b"overshoot", 10, counter % 3, bytes(8))
        else:  # names the cache must refuse
            datagram = raw_chunk(rng.choice([b"~nobody", b"../x", b"\xf3\xae//", b".partial-x"]), 1, 0, b"\0")
        try:
            sock.sendto(datagram, ("127.0.0.1", port))
        except OSError:
            pass
        time.sleep(0.004)

def wait_for_title(osc, title, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        osc.settimeout(max(0.01, deadline - time.monotonic()))
        try:
            data, _ = osc.recvfrom(65536)
        except socket.timeout:
            return False
        if title.encode() in data:
            return True
    return False

def sample(pid, started):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    status = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            status[key] = value.split()
    shm = sum(os.path.getsize(os.path.join("/dev/shm", n)) for n in os.listdir("/dev/shm") if n.startswith("kestrin-share."))
    return {"t": round(time.monotonic() - started, 1), "rss_mb": int(status["VmRSS"][0]) / 1024.0,
            "cpu_s": ticks / os.sysconf("SC_CLK_TCK"), "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "threads": int(status["Threads"][0]), "shm_mb": shm / 1048576.0}

def plot(csv_path, png_path):
    script = """set terminal png size 1200,900
set output '%s'
set datafile separator ','
set key autotitle columnhead
set offsets graph 0, 0, 0.1, 0.1
set multiplot layout 2,2
set xlabel 'seconds'
plot '%s' using 1:2 with lines title 'RSS (MB)'
plot '%s' using 1:7 with lines title 'CPU (cores)'
plot '%s' using 1:4 with lines title 'descriptors', '' using 1:5 with lines title 'threads'
plot '%s' using 1:6 with lines title 'shared memory (MB)'
unset multiplot
""" % ((png_path,) + (csv_path,) * 4)
    try:
        subprocess.run(["gnuplot"], input=script.encode(), check=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--interval", type=float, default=5)
    parser.add_argument("--rss-growth-mb", type=float, default=25)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    out = args.out or os.path.join(build, "soak")
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="kestrin-soak-")
    port, osc_port = free_port(), free_port()
    tox = os.path.join(home, "show.tox")
    open(tox, "w").write("component")
    os.makedirs(os.path.join(home, ".config", "KestrinViewer"))
    with open(os.path.join(home, ".config", "KestrinViewer", "settings_lite.json"), "w") as f:
        json.dump({"ipAddress": "127.0.0.1", "port": port, "sendOSC": True, "oscIP": "127.0.0.1", "oscPort": osc_port,
                   "syphonSpoutEnabled": True, "touchEngineEnabled": True, "toxFile": tox}, f)

    # Ended early (Ctrl-C, kill): the processes it started are still stopped, the display last.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("soak: stopped"))
    osc = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    osc.bind(("127.0.0.1", osc_port))
    xvfb, display = start_xvfb()
    env = dict(os.environ, HOME=home, DISPLAY=display)
    processes = [xvfb]
    stop = threading.Event()
    failures = []
    rows = []
    try:
        viewer = subprocess.Popen([os.path.join(build, "KestrinViewerLite")], env=env,
                                  stdout=subprocess.DEVNULL, stderr=open(os.path.join(out, "viewer.log"), "w"))
        processes.append(viewer)
        # Decks 1 to 3 from the simulator with faults and a new track every few seconds, restarted every minute
        # with the other chunk form (a silence of its own) and an emptied cache, so that waveforms keep
        # arriving; deck 4 is the probe's.
        cache = os.path.join(home, ".config", "KestrinViewer", "cache")
        switch = {"next": 0.0, "count": 0, "process": None}
        def switch_simulator():
            if switch["process"] is not None:
                switch["process"].terminate()
                switch["process"].wait(timeout=10)
                processes.remove(switch["process"])
            if os.path.isdir(cache):
                for name in os.listdir(cache):
                    os.unlink(os.path.join(cache, name))
            chunks = "raw" if switch["count"] % 2 == 0 else "packed"
            switch["count"] += 1
            switch["process"] = subprocess.Popen(
                [os.path.join(build, "kestrin-simulator"), "--port", str(port), "--decks", "3", "--chunks", chunks,
                 "--track-interval", "4", "--drop", "1%", "--duplicate", "5%", "--reorder", "5%",
                 "--silent-at", "30", "--silent-for", "4", "--seed", str(switch["count"]), "--quiet"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(switch["process"])
            switch["next"] = time.monotonic() + 60
        switch_simulator()
        hostile = threading.Thread(target=hostile_sender, args=(port, stop, random.Random(7)), daemon=True)
        hostile.start()

        started = time.monotonic()
        end = started + args.minutes * 60
        probe = 0
        previous = None
        while time.monotonic() < end:
            if time.monotonic() >= switch["next"]:
                switch_simulator()
            if viewer.poll() is not None:
                failures.append("the viewer ended with status %d" % viewer.returncode)
                break
            probe += 1
            title = "Soak probe %d" % probe
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            sender.sendto(meta_datagram(4, title), ("127.0.0.1", port))
            if not wait_for_title(osc, title, 1.0):
                # One resend: the probe itself may be lost among the hostile datagrams in the socket buffer.
                sender.sendto(meta_datagram(4, title), ("127.0.0.1", port))
                if not wait_for_title(osc, title, 1.0):
                    failures.append("no answer to probe %d at %.0f s" % (probe, time.monotonic() - started))
            row = sample(viewer.pid, started)
            row["cores"] = 0.0 if previous is None else round((row["cpu_s"] - previous["cpu_s"]) / max(0.1, row["t"] - previous["t"]), 3)
            previous = row
            rows.append(row)
            print("soak: %6.0f s  RSS %6.1f MB  CPU %.2f cores  fds %d  threads %d  shm %.1f MB"
                  % (row["t"], row["rss_mb"], row["cores"], row["fds"], row["threads"], row["shm_mb"]), flush=True)
            time.sleep(args.interval)
    finally:
        stop.set()
        # One at a time, the display last: the viewer must end by its own shutdown, not by losing its display.
        for p in reversed(processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                failures.append("%s did not end on SIGTERM" % p.args[0])

    if processes[1].returncode not in (0, None):
        failures.append("the viewer ended with status %s on SIGTERM" % processes[1].returncode)

    csv_path = os.path.join(out, "soak.csv")
    with open(csv_path, "w") as f:
        f.write("seconds,rss_mb,cpu_s,fds,threads,shm_mb,cores\n")
        for r in rows:
            f.write("%s,%.1f,%.2f,%d,%d,%.1f,%.3f\n" % (r["t"], r["rss_mb"], r["cpu_s"], r["fds"], r["threads"], r["shm_mb"], r["cores"]))
    png = os.path.join(out, "soak.png")
    print("soak: %s%s" % (csv_path, (", " + png) if plot(csv_path, png) else " (no gnuplot: no plot)"))

    warm = [r for r in rows if r["t"] >= min(120, args.minutes * 60 * 0.3)]
    if len(warm) >= 2:
        first, last = warm[0], warm[-1]
        peak = max(r["rss_mb"] for r in warm)
        busy = [r["cores"] for r in rows[1:]]
        print("soak: RSS start %.1f MB, after warm-up %.1f MB, end %.1f MB, peak %.1f MB; CPU mean %.2f cores; "
              "descriptors %d -> %d; threads %d -> %d"
              % (rows[0]["rss_mb"], first["rss_mb"], last["rss_mb"], peak, sum(busy) / max(1, len(busy)),
                 first["fds"], last["fds"], first["threads"], last["threads"]))
        if peak - first["rss_mb"] > args.rss_growth_mb:
            failures.append("RSS grew by %.1f MB after warm-up" % (peak - first["rss_mb"]))
        if max(r["fds"] for r in warm) > first["fds"] + 2:
            failures.append("descriptors grew after warm-up")
        if max(r["threads"] for r in warm) > first["threads"] + 2:
            failures.append("threads grew after warm-up")
    elif not failures:
        failures.append("too short a run to judge growth")

    for f in failures:
        print("soak: FAILED: " + f)
    print("soak: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
