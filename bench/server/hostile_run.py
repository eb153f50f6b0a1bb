#!/usr/bin/env python3
"""A bounded hostile run against korvalune-service on loopback.

Starts the service on a private port with a fresh database and its production limits
(only the fault-injection helpers of --test-mode are used, to read sent codes and to
simulate a full disk; the body deadline is shortened to 4 s so the slow-body check ends
soon), then tries the attacks below and prints one line per check.
Exits non-zero when any check fails.

    bench/server/hostile_run.py build/dev/bin/korvalune-service
"""

import base64
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/ci/bin/korvalune-service"
FAILED = []


def check(name, ok, detail=""):
    print(("ok   " if ok else "FAIL ") + name + (": " + detail if detail else ""), flush=True)
    if not ok:
        FAILED.append(name)


def raw(port, data, until_close=True, timeout=5.0, chunks=None):
    """Sends bytes (or a generator of chunks) and reads until close or time-out."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    out = b""
    try:
        s.sendall(data)
        if chunks is not None:
            def send_rest():
                for c in chunks:
                    try:
                        s.sendall(c)
                    except OSError:
                        return
            threading.Thread(target=send_rest, daemon=True).start()
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                b = s.recv(65536)
            except socket.timeout:
                break
            except OSError:
                break
            if not b:
                break
            out += b
            if not until_close and b"\r\n\r\n" in out:
                head, _, body = out.partition(b"\r\n\r\n")
                for line in head.split(b"\r\n"):
                    if line.lower().startswith(b"content-length:"):
                        if len(body) >= int(line.split(b":")[1]):
                            return out
    finally:
        s.close()
    return out


def status(answer):
    try:
        return int(answer.split(b" ", 2)[1])
    except (IndexError, ValueError):
        return 0


def request(port, method, path, body=b"", headers=None, timeout=30.0):
    h = {"Host": "x", "Content-Length": str(len(body)), "Connection": "close"}
    h.update(headers or {})
    head = f"{method} {path} HTTP/1.1\r\n" + "".join(f"{k}: {v}\r\n" for k, v in h.items())
    answer = raw(port, head.encode() + b"\r\n" + body, timeout=timeout)
    _, _, payload = answer.partition(b"\r\n\r\n")
    return status(answer), answer, payload


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    work = tempfile.mkdtemp(prefix="kv-hostile-")
    db, media = os.path.join(work, "db.sqlite"), os.path.join(work, "media")
    password = "hostile" + os.urandom(4).hex() + "1"
    subprocess.run([BIN, "seed-test", "--db", db, "--media", media, "--user", "tester",
                    "--password", password], check=True, capture_output=True)
    proc = subprocess.Popen([BIN, "serve", "--db", db, "--media", media, "--listen",
                             "127.0.0.1:0", "--test-mode", "--idle-timeout-ms", "2000",
                             "--head-timeout-ms", "2000", "--body-timeout-ms", "4000"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    port = int(proc.stdout.readline().strip().rsplit(":", 1)[1].rstrip("/"))
    try:
        run(port, proc.pid, password)
    finally:
        proc.kill()
        proc.wait()
    print(f"{len(FAILED)} check(s) failed" if FAILED else "all checks passed")
    return 1 if FAILED else 0


def run(port, pid, password):
    creds = base64.b64encode(f"tester:{password}".encode())
    st, answer, _ = request(port, "POST", "/0/user/login", creds)
    cookie = [l.split(b":", 1)[1].split(b";")[0].strip().decode()
              for l in answer.split(b"\r\n") if l.lower().startswith(b"set-cookie:")][0]
    auth = {"Cookie": cookie, "Content-Type": "application/json"}

    # 1. Recovery-code guessing with fresh tokens.
    guesses, wins, refused, checked = 0, 0, 0, 0
    for round_ in range(40):
        st, _, body = request(port, "POST", "/0/user/recovery", b"tester@example.org")
        if st != 200:
            refused += 1
            continue
        token = json.loads(body)["token"]
        for g in range(5):
            st, _, _ = request(port, "POST", f"/0/user/recovery/{token}",
                               str(10000000 + round_ * 5 + g).encode())
            guesses += 1
            wins += st == 200
            checked += st == 400
            refused += st == 429
    outbox = json.loads(request(port, "GET", "/__test/outbox")[2])
    codes = [o["code"] for o in outbox if o["purpose"] == "password-recovery"]
    check("recovery guessing", wins == 0 and checked <= 5 and len(codes) == 1
          and len(codes[0]) == 8, f"{guesses} guesses, {checked} checked, {refused} refused, "
          f"{len(codes)} code(s) sent, code length {len(codes[0]) if codes else 0}")

    # 3. A description search of a megabyte of distinct words.
    words = "gentle rain " + " ".join(f"w{i:x}" for i in range(120000))
    body = json.dumps({"search": {"keyword": words[:1000000], "type": "ai_search", "id": None},
                       "limit": 20, "offset": 0}).encode()
    t = time.time()
    st, _, _ = request(port, "POST", "/v1/sound/search", body, auth)
    took = (time.time() - t) * 1000
    check("megabyte description search", st == 200 and took < 1000, f"{st} in {took:.0f} ms")

    # 4. A 300 MB body behind a bare-LF head, and a 70 KiB head in one write.
    before = rss_kb(pid)
    head = b"POST /v1/set HTTP/1.1\nHost: x\nCookie: " + cookie.encode() + \
        b"\nContent-Length: 300000000\n\n"
    answer = raw(port, head, chunks=(b"x" * (1 << 20) for _ in range(300)), timeout=20)
    check("bare-LF head with 300 MB body", status(answer) == 413 and rss_kb(pid) - before < 65536,
          f"status {status(answer)}, RSS grew {(rss_kb(pid) - before) // 1024} MB")
    answer = raw(port, b"GET /v1/lib HTTP/1.1\r\nX: " + b"a" * 70000 + b"\r\n\r\n")
    check("70 KiB head in one write", status(answer) == 431, f"status {status(answer)}")

    # 8. Full disk.
    request(port, "POST", "/__test/storage", b'{"full":true}')
    results = [request(port, "POST", "/0/user/login", creds)[0],
               request(port, "POST", "/v1/set", b"New set", auth)[0],
               request(port, "POST", "/v1/license/export/bundle", b'{"ids":[3]}', auth)[0]]
    request(port, "POST", "/__test/storage", b'{"full":false}')
    sets = json.loads(request(port, "GET", "/v1/set", headers=auth)[2])
    check("full disk", results == [507, 507, 507] and sets == [], f"answers {results}")

    # 5. Login flood against other clients' latency.
    def others(n=200):
        times = []
        for _ in range(n):
            t = time.time()
            request(port, "GET", "/v1/genres", headers=auth)
            times.append((time.time() - t) * 1000)
        return statistics.median(times)
    quiet = others()
    stop = threading.Event()
    flood_status = {}

    def flood():
        while not stop.is_set():
            s, _, _ = request(port, "POST", "/0/user/login", creds)
            flood_status[s] = flood_status.get(s, 0) + 1
    threads = [threading.Thread(target=flood) for _ in range(16)]
    for th in threads:
        th.start()
    time.sleep(0.3)
    started = time.time()
    busy = others()
    time.sleep(max(0.0, 3.0 - (time.time() - started)))
    stop.set()
    for th in threads:
        th.join()
    check("login flood", busy <= max(2 * quiet, quiet + 5) and flood_status.get(429, 0) > 0,
          f"median {quiet:.2f} ms quiet, {busy:.2f} ms flooded; answers {flood_status}")

    # 6. Idle and half-open connections.
    held = []
    for _ in range(100):
        try:
            held.append(socket.create_connection(("127.0.0.1", port), timeout=5))
        except OSError:
            break
    time.sleep(0.3)
    refused = 0
    for s in held:
        s.settimeout(0.05)
        try:
            refused += s.recv(4096).startswith(b"HTTP/1.1 429")
        except (socket.timeout, OSError):
            pass
    time.sleep(3)
    closed = 0
    for s in held:
        s.settimeout(0.2)
        try:
            closed += s.recv(100) == b""
        except socket.timeout:
            pass
        except OSError:
            closed += 1
        s.close()
    check("idle connections", refused >= 30 and closed == len(held),
          f"{len(held)} opened, {refused} refused over the per-client cap, {closed} closed")

    # 7. Error-report flood.
    report = json.dumps({"platform": "x", "app_version": "1", "message": "m" * 1000000,
                         "stack_trace": "", "fatal": False}).encode()
    answers = [request(port, "POST", "/v1/client-error/report", report)[0] for _ in range(40)]
    check("error-report flood", answers.count(200) <= 10 and answers.count(429) >= 30,
          f"{answers.count(200)} stored, {answers.count(429)} refused")

    # 9. Pipelined file answers.
    one = f"GET /v1/soundtrack/1/load HTTP/1.1\r\nHost: x\r\nCookie: {cookie}\r\n\r\n".encode()
    last = f"GET /v1/lib HTTP/1.1\r\nHost: x\r\nCookie: {cookie}\r\nConnection: close\r\n\r\n"
    stream = raw(port, one + one + last.encode(), timeout=10)
    lengths, rest = [], stream
    while rest:
        head, _, rest = rest.partition(b"\r\n\r\n")
        n = [int(l.split(b":")[1]) for l in head.split(b"\r\n")
             if l.lower().startswith(b"content-length:")]
        if not n or not head.startswith(b"HTTP/1.1 200"):
            break
        lengths.append(n[0])
        rest = rest[n[0]:]
    check("pipelined answers", len(lengths) == 3 and lengths[0] == lengths[1] > 256 * 1024,
          f"answer lengths {lengths}")

    # 10. Range arithmetic.
    size = lengths[0] if lengths else 0
    cases = [("bytes=10-99999999999999999999999", 206, f"bytes 10-{size - 1}/{size}"),
             ("bytes=99999999999999999999999-", 416, f"bytes */{size}"),
             ("bytes=-99999999999999999999999", 206, f"bytes 0-{size - 1}/{size}"),
             ("bytes=-0", 416, f"bytes */{size}")]
    bad = []
    for header, want, content_range in cases:
        st, answer, _ = request(port, "GET", "/v1/soundtrack/1/load",
                                headers={"Cookie": cookie, "Range": header})
        if st != want or f"Content-Range: {content_range}".encode() not in answer:
            bad.append((header, st))
    check("range arithmetic", not bad, f"wrong: {bad}" if bad else f"{len(cases)} cases")

    # 11. Small protocol cases.
    conflicting = raw(port, b"POST /v1/set HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4"
                            b"\r\n\r\nabcd", timeout=3)
    upgrade = raw(port, f"GET /v1/lib HTTP/1.1\r\nCookie: {cookie}\r\nUpgrade: websocket\r\n"
                        "Connection: Upgrade, close\r\n\r\n".encode(), timeout=3)
    t = time.time()
    old = raw(port, f"GET /v1/lib HTTP/1.0\r\nCookie: {cookie}\r\n\r\n".encode(), timeout=3)
    old_closed = time.time() - t < 1.5
    st, _, link = request(port, "POST", "/v1/set", b"Share me", auth)
    set_id = json.loads(link)["id"] if st == 200 else 0
    link = request(port, "GET", f"/v1/set/link/{set_id}", headers=auth)[2].decode()
    token = link.rsplit("/", 1)[-1]
    check("protocol details", status(conflicting) == 400 and status(upgrade) == 200
          and status(old) == 200 and old_closed and len(token) == 32,
          f"conflicting lengths {status(conflicting)}, upgrade on a plain path {status(upgrade)}, "
          f"HTTP/1.0 closed at once {old_closed}, share token of {len(token)} hex digits")


    # 12. Slow bodies from 16 addresses holding every slot: a client from another address is
    # still served, and the bodies are cut at their deadline however steadily they drip.
    held = []
    for a in range(16):
        for _ in range(64):
            try:
                c = socket.socket()
                c.bind((f"127.0.0.{a + 2}", 0))
                c.settimeout(5)
                c.connect(("127.0.0.1", port))
                c.sendall(b"POST /v1/set HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\nx")
                held.append(c)
            except OSError:
                break
    stop = threading.Event()

    def drip():
        while not stop.is_set():
            for c in held:
                try:
                    c.send(b"x")
                except OSError:
                    pass
            time.sleep(0.5)
    dripper = threading.Thread(target=drip)
    dripper.start()
    started = time.time()
    time.sleep(0.5)
    st, _, _ = request(port, "GET", "/v1/genres", headers=auth, timeout=5)
    served_in = (time.time() - started - 0.5) * 1000
    time.sleep(max(0.0, 6.0 - (time.time() - started)))
    stop.set()
    dripper.join()
    cut = 0
    for c in held:
        c.settimeout(0.2)
        try:
            c.recv(100)  # an answer or the end: either way the service let the slot go
            cut += 1
        except socket.timeout:
            pass
        except OSError:
            cut += 1
        c.close()
    check("slow bodies", len(held) == 1024 and st == 200 and cut == len(held),
          f"{len(held)} dripping bodies, a new client answered {st} in {served_in:.0f} ms, "
          f"{cut} cut by their deadline")


if __name__ == "__main__":
    sys.exit(main())
