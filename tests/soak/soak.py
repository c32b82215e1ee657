#!/usr/bin/env python3
"""Soak run: the real viewer for a long stretch under its own Xvfb, fed by the deck-server simulator with
faults and by a hostile sender on loopback, with publishing and TouchEngine on. Samples the viewer's RSS,
CPU, descriptors, threads and shared memory, writes a CSV and a PNG plot, and fails when memory, descriptors,
threads or shared memory grow after warm-up, when the viewer stops answering, stops fetching waveforms
after its cache is emptied, publishes no shared picture or leaves it behind, writes signs of a fault or an
ever-growing log, or when it dies."""

import argparse, json, os, random, re, shutil, signal, socket, struct, subprocess, sys, tempfile, threading, time

WIRE_FORMAT_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "feed", "WireFormat.h")
WIRE_CONSTANT = re.compile(r"^\s*(?:inline\s+)?constexpr\s+[^=;]*?\b(\w+)\s*=\s*([^;]+);", re.M)

def read_wire_format(path, names):
    """The named constants of the viewer's wire-format header, so that the script sends what the programs read:
    those whose value is a plain number or a quoted text. Ends the run naming any it cannot find."""
    try:
        with open(path) as f:
            text = f.read()
    except OSError as e:
        raise SystemExit("soak: cannot read the wire format: %s" % e)
    found = {}
    for name, value in WIRE_CONSTANT.findall(text):
        value = value.strip()
        if re.fullmatch(r"\d+|0[xX][0-9a-fA-F]+", value):
            found[name] = int(value, 0)
        elif re.fullmatch(r'"[^"\\]*"', value):
            found[name] = value[1:-1]
    missing = [name for name in names if name not in found]
    if missing:
        raise SystemExit("soak: %s has no constant %s" % (path, ", ".join(missing)))
    return {name: found[name] for name in names}

WIRE = read_wire_format(WIRE_FORMAT_HEADER, ["liveValuesType", "trackType", "rawChunkType", "packedChunkType",
                                             "rawNameSize", "maximumDatagramSize", "packedChunkKind"])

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
def type_byte(name):
    return bytes([WIRE[name]])

def mp_str(text):
    b = text if isinstance(text, bytes) else text.encode()
    return (bytes([0xa0 | len(b)]) if len(b) < 32 else b"\xd9" + bytes([len(b)])) + b

def mp_bin(b):
    return (b"\xc4" + bytes([len(b)]) if len(b) < 256 else b"\xc5" + struct.pack(">H", len(b))) + b

def mp_uint(v):
    return b"\xcf" + struct.pack(">Q", v)

def mp_map(pairs):
    return bytes([0x80 | len(pairs)]) + b"".join(mp_str(k) + v for k, v in pairs)

def meta_datagram(deck, title, artist="Probe", album="Soak"):
    fields = [("Deck", bytes([deck])), ("Title", mp_str(title)), ("Artist", mp_str(artist)), ("Album", mp_str(album)),
              ("FilePath", mp_str(""))]
    return type_byte("trackType") + mp_map(fields)

# Texts cut inside a UTF-8 sequence: a lead byte alone, or short of its continuation bytes.
CUT_UTF8 = [b"\xc3", b"\xf3", b"ab\xf3", b"\xe2\x82", b"\xf0\x9f\x98"]

def raw_chunk(name, total, order, data):
    size = WIRE["rawNameSize"]
    return type_byte("rawChunkType") + name[:size].ljust(size, b"\0") + struct.pack("<QI", total, order) + data

def packed_chunk(name, total, order, data):
    fields = [("Type", mp_str(WIRE["packedChunkKind"])), ("Hash", mp_bin(name)), ("Total", mp_uint(total)),
              ("Order", b"\xce" + struct.pack(">I", order)), ("Data", mp_bin(data))]
    return type_byte("packedChunkType") + mp_map(fields)

def hostile_sender(port, stop, rng):
    """Everything a hostile host on the LAN might send, a few hundred datagrams a second."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    counter = 0
    while not stop.is_set():
        counter += 1
        kind = counter % 9
        name = ("hostile-%d" % counter).encode()
        if kind == 0:
            datagram = bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 1500)))
        elif kind == 1:  # truncated MessagePack
            datagram = meta_datagram(4, "x" * 20)[: rng.randint(1, 20)]
        elif kind == 2:  # hostile counts
            kind_byte = type_byte(rng.choice(["liveValuesType", "trackType", "packedChunkType"]))
            datagram = kind_byte + b"\xdf\xff\xff\xff\xff" + b"\xdd\xff\xff\xff\xff"
        elif kind == 3:  # oversized: never received whole
            datagram = type_byte("liveValuesType") + bytes(WIRE["maximumDatagramSize"])
        elif kind == 4:  # chunks under ever-new names, announcing huge totals
            datagram = raw_chunk(name, rng.choice([1 << 26, 1 << 40, (1 << 64) - 1]), 0, bytes(1000))
        elif kind == 5:
            datagram = packed_chunk(name, 1 << 27, rng.randint(0, 1 << 31), bytes(1000))
        elif kind == 6:  # overshooting its total
            datagram = raw_chunk(b"overshoot", 10, counter % 3, bytes(8))
        elif kind == 7:  # names the cache must refuse
            datagram = raw_chunk(rng.choice([b"~nobody", b"../x", b"\xf3\xae//", b".partial-x"]), 1, 0, b"\0")
        else:  # a track (on the probe's deck) whose title, artist or album is cut UTF-8
            texts = {"title": "Hostile", "artist": "Probe", "album": "Soak"}
            texts[rng.choice(sorted(texts))] = rng.choice(CUT_UTF8)
            datagram = meta_datagram(4, **texts)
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
    shm = shared_pictures(pid)
    return {"t": round(time.monotonic() - started, 1), "rss_mb": int(status["VmRSS"][0]) / 1024.0,
            "cpu_s": ticks / os.sysconf("SC_CLK_TCK"), "fds": len(os.listdir("/proc/%d/fd" % pid)),
            "threads": int(status["Threads"][0]), "shm_mb": sum(shm.values()) / 1048576.0, "shm": shm}

def shared_pictures(pid):
    """The shared pictures this viewer maps (its own, not another viewer's on the machine): path -> bytes."""
    sizes = {}
    with open("/proc/%d/maps" % pid) as f:
        for line in f:
            fields = line.split(None, 5)
            if len(fields) == 6 and fields[5].startswith("/dev/shm/kestrin-share."):
                start, end = (int(a, 16) for a in fields[0].split("-"))
                path = fields[5].strip()
                sizes[path] = sizes.get(path, 0) + end - start
    return sizes

# The viewer's two diagnostic lines on standard output; anything else it writes is judged.
EXPECTED_OUTPUT = re.compile(r"^(Errpr|Uploaded \d+ vertices to VBO)$")
# Lines that mean a fault, whichever stream they are on.
FAULT_OUTPUT = re.compile(r"assert|leak|terminate called|sanitizer|runtime error|segmentation|aborted|core dumped|"
                          r"double free|corrupted|stack smashing|bad_alloc|floating point exception", re.IGNORECASE)

def judge_log(path, warm_lines, growth_limit):
    """Faults written by the viewer, and a log that keeps growing after warm-up (counted in lines other than
    the expected diagnostics; warm_lines is that count at warm-up, None when the run never got there)."""
    failures = []
    with open(path, errors="replace") as f:
        lines = [line.rstrip("\n") for line in f]
    for line in lines:
        if FAULT_OUTPUT.search(line):
            failures.append("the viewer wrote: %s" % line.strip()[:200])
            break
    unexpected = [line for line in lines if not EXPECTED_OUTPUT.match(line)]
    if warm_lines is not None and len(unexpected) - warm_lines > growth_limit:
        failures.append("the viewer's log grew by %d lines after warm-up, the last: %s"
                        % (len(unexpected) - warm_lines, unexpected[-1].strip()[:200]))
    return failures, len(lines)

def count_lines(path):
    """The lines of the log other than the expected diagnostics."""
    with open(path, errors="replace") as f:
        return sum(1 for line in f if not EXPECTED_OUTPUT.match(line.rstrip("\n")))

SIMULATOR_DECKS = 3

# A cache file of the simulator's tracks: named by the 32 hex digits of its title's key.
WAVEFORM_FILE = re.compile(r"^[0-9a-f]{32}$")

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
    parser.add_argument("--log-growth-lines", type=int, default=20)
    parser.add_argument("--waveform-seconds", type=float, default=30,
                        help="judge waveform fetching in stretches between cache emptyings at least this long")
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
    warm_after = min(120, args.minutes * 60 * 0.3)
    # Both streams in one file, each line as written (stdbuf), so that a line's place tells when it came.
    log_path = os.path.join(out, "viewer.log")
    log_lines_at_warm = None
    try:
        viewer = subprocess.Popen(["stdbuf", "-oL", os.path.join(build, "KestrinViewerLite")], env=env,
                                  stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
        processes.append(viewer)
        # Decks 1 to 3 from the simulator with faults and a new track every few seconds, restarted every minute
        # with the other chunk form (a silence of its own) and an emptied cache, so that waveforms keep
        # arriving; deck 4 is the probe's. The restarted simulator plays its few tracks again, so the viewer
        # must fetch again what it had before the cache was emptied.
        cache = os.path.join(home, ".config", "KestrinViewer", "cache")
        switch = {"next": 0.0, "count": 0, "process": None, "emptied": None}
        fetched = {"before": set(), "empty": 0, "no refetch": 0}
        def judge_waveforms():
            """Judges the stretch since the cache was last emptied, when long enough (the viewer's requests back off
            to 30 s): by chance one may store nothing, or nothing it had before; two in a row mean it stopped."""
            if switch["emptied"] is None:
                return
            since = time.monotonic() - switch["emptied"]
            stored = set(n for n in os.listdir(cache) if WAVEFORM_FILE.match(n)) if os.path.isdir(cache) else set()
            again = stored & fetched["before"]
            print("soak: %d waveforms stored in the %.0f s since the cache was emptied, %d of them stored before"
                  % (len(stored), since, len(again)), flush=True)
            if since >= args.waveform_seconds:
                up_to = switch["emptied"] - started + since
                fetched["empty"] = 0 if stored else fetched["empty"] + 1
                if fetched["empty"] == 2:
                    failures.append("no waveform stored in two stretches in a row after the cache was emptied, "
                                    "up to %.0f s" % up_to)
                if fetched["before"]:
                    fetched["no refetch"] = 0 if again else fetched["no refetch"] + 1
                    if fetched["no refetch"] == 2:
                        failures.append("no waveform stored before an emptying was stored again in two stretches "
                                        "in a row, up to %.0f s" % up_to)
            fetched["before"] |= stored
        def switch_simulator():
            judge_waveforms()
            if switch["process"] is not None:
                switch["process"].terminate()
                switch["process"].wait(timeout=10)
                processes.remove(switch["process"])
            if os.path.isdir(cache):
                for name in os.listdir(cache):
                    os.unlink(os.path.join(cache, name))
            switch["emptied"] = time.monotonic()
            chunks = "raw" if switch["count"] % 2 == 0 else "packed"
            switch["count"] += 1
            switch["process"] = subprocess.Popen(
                [os.path.join(build, "kestrin-simulator"), "--port", str(port), "--decks", str(SIMULATOR_DECKS),
                 "--chunks", chunks, "--track-interval", "4", "--drop", "1%", "--duplicate", "5%", "--reorder", "5%",
                 "--silent-at", "30", "--silent-for", "4", "--seed", str(switch["count"]), "--quiet"],
                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            processes.append(switch["process"])
            switch["next"] = time.monotonic() + 60
        started = time.monotonic()
        switch_simulator()
        hostile = threading.Thread(target=hostile_sender, args=(port, stop, random.Random(7)), daemon=True)
        hostile.start()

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
                if not wait_for_title(osc, title, 1.0) and viewer.poll() is None:
                    failures.append("no answer to probe %d at %.0f s" % (probe, time.monotonic() - started))
            if viewer.poll() is not None:
                failures.append("the viewer ended with status %d at %.0f s"
                                % (viewer.returncode, time.monotonic() - started))
                break
            row = sample(viewer.pid, started)
            row["cores"] = 0.0 if previous is None else round((row["cpu_s"] - previous["cpu_s"]) / max(0.1, row["t"] - previous["t"]), 3)
            previous = row
            rows.append(row)
            print("soak: %6.0f s  RSS %6.1f MB  CPU %.2f cores  fds %d  threads %d  shm %.1f MB"
                  % (row["t"], row["rss_mb"], row["cores"], row["fds"], row["threads"], row["shm_mb"]), flush=True)
            if log_lines_at_warm is None and row["t"] >= warm_after:
                log_lines_at_warm = count_lines(log_path)
            time.sleep(args.interval)
        if viewer.poll() is None:
            judge_waveforms()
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
                program = p.args[1] if p.args[0] == "stdbuf" else p.args[0]
                failures.append("%s did not end on SIGTERM" % os.path.basename(program))

    # The viewer has ended: its home (settings, cache) is of no further use; the log and samples are in out.
    shutil.rmtree(home, ignore_errors=True)

    if processes[1].returncode not in (0, None):
        failures.append("the viewer ended with status %s on SIGTERM" % processes[1].returncode)

    # Publishing is on: the viewer holds its shared picture from its first samples on, and removes it when it ends.
    published = set(path for r in rows for path in r["shm"])
    unpublished = [r["t"] for r in rows[1:] if not r["shm"]]
    if rows and (not published or unpublished):
        failures.append("no shared picture published%s" % (" at %s s" % unpublished[0] if unpublished else ""))
    left = [path for path in published if os.path.exists(path.replace(" (deleted)", ""))]
    if left and processes[1].returncode == 0:
        failures.append("the viewer left its shared picture %s behind" % ", ".join(sorted(left)))

    log_failures, log_total = judge_log(log_path, log_lines_at_warm, args.log_growth_lines)
    print("soak: the viewer wrote %d lines to %s" % (log_total, log_path))
    failures += log_failures

    csv_path = os.path.join(out, "soak.csv")
    with open(csv_path, "w") as f:
        f.write("seconds,rss_mb,cpu_s,fds,threads,shm_mb,cores\n")
        for r in rows:
            f.write("%s,%.1f,%.2f,%d,%d,%.1f,%.3f\n" % (r["t"], r["rss_mb"], r["cpu_s"], r["fds"], r["threads"], r["shm_mb"], r["cores"]))
    png = os.path.join(out, "soak.png")
    print("soak: %s%s" % (csv_path, (", " + png) if plot(csv_path, png) else " (no gnuplot: no plot)"))

    warm = [r for r in rows if r["t"] >= warm_after]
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
        if max(r["shm_mb"] for r in warm) > first["shm_mb"]:
            failures.append("shared memory grew after warm-up (%.1f MB -> %.1f MB)"
                            % (first["shm_mb"], max(r["shm_mb"] for r in warm)))
    elif not failures:
        failures.append("too short a run to judge growth")

    for f in failures:
        print("soak: FAILED: " + f)
    print("soak: %s" % ("FAILED" if failures else "passed"))
    return 1 if failures else 0

if __name__ == "__main__":
    sys.exit(main())
