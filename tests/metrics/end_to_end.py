#!/usr/bin/env python3
"""kro metrics as a site runs it: the textfile read by Debian's node
exporter, scraped by a Prometheus server, asked for through Prometheus's
HTTP API. Both listen on the loopback only, on ports free at the start,
and are stopped at the end.

Usage: end_to_end.py KRO KRO_VDRIVE

Exit status 77 (skipped) when prometheus or prometheus-node-exporter is
missing (Debian's packages of those names; .ci/run installs them).
"""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

KRO, KRO_VDRIVE = (os.path.abspath(p) for p in sys.argv[1:3])
PROMETHEUS = shutil.which("prometheus")
NODE_EXPORTER = shutil.which("prometheus-node-exporter")
WAIT_SECONDS = 90

if PROMETHEUS is None or NODE_EXPORTER is None:
    print("prometheus or prometheus-node-exporter not found: the end-to-end test is skipped "
          "(Debian's packages of those names; .ci/run installs them)")
    sys.exit(77)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def query(port, expr):
    url = "http://127.0.0.1:%d/api/v1/query?%s" % (port, urllib.parse.urlencode({"query": expr}))
    try:
        with urllib.request.urlopen(url, timeout=5) as reply:
            return json.load(reply)["data"]["result"]
    except OSError:
        return None


def wait_for(port, expr, processes):
    deadline = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < deadline:
        for name, p in processes:
            if p.poll() is not None:
                sys.exit("%s ended with status %d" % (name, p.returncode))
        result = query(port, expr)
        if result:
            return result
        time.sleep(0.5)
    sys.exit("Prometheus did not answer %s within %d s" % (expr, WAIT_SECONDS))


with tempfile.TemporaryDirectory() as scratch:
    drives = os.path.join(scratch, "drives")
    textfiles = os.path.join(scratch, "textfile")
    os.mkdir(drives)
    os.mkdir(textfiles)
    env = dict(os.environ, KRO_VDRIVE=drives)
    env.pop("KRO_TAPE", None)
    for n, persona, flags in ((0, "lto9", "tapealert=20"), (1, "lto5", None)):
        subprocess.run([KRO_VDRIVE, "create", drives, str(n), "--persona", persona], check=True,
                       capture_output=True)
        if flags:
            subprocess.run([KRO_VDRIVE, "set", drives, str(n), flags], check=True, capture_output=True)
    subprocess.run([KRO, "metrics", "--textfile", textfiles, "/dev/nst0", "/dev/nst1", "/dev/nst5"],
                   env=env, check=True)

    exporter_port, prometheus_port = free_port(), free_port()
    config = os.path.join(scratch, "prometheus.yml")
    with open(config, "w") as f:
        f.write("global:\n  scrape_interval: 1s\n"
                "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                "      - targets: ['127.0.0.1:%d']\n" % exporter_port)
    log = open(os.path.join(scratch, "servers.log"), "w")
    processes = []
    try:
        processes.append(("prometheus-node-exporter", subprocess.Popen(
            [NODE_EXPORTER, "--web.listen-address=127.0.0.1:%d" % exporter_port,
             "--collector.disable-defaults", "--collector.textfile",
             "--collector.textfile.directory=" + textfiles],
            stdout=log, stderr=subprocess.STDOUT)))
        processes.append(("prometheus", subprocess.Popen(
            [PROMETHEUS, "--config.file=" + config,
             "--storage.tsdb.path=" + os.path.join(scratch, "tsdb"),
             "--web.listen-address=127.0.0.1:%d" % prometheus_port],
            stdout=log, stderr=subprocess.STDOUT, cwd=scratch)))

        failures = []
        raised = wait_for(prometheus_port, "kro_drive_tapealert_raised", processes)
        labels = [{k: r["metric"].get(k) for k in ("device", "flag", "name", "severity")}
                  for r in raised]
        if labels != [{"device": "/dev/nst0", "flag": "20", "name": "Cleaning required",
                       "severity": "critical"}]:
            failures.append("the raised flag, as Prometheus has it: %r" % labels)
        up = wait_for(prometheus_port, "kro_drive_up", processes)
        states = sorted((r["metric"]["device"], r["value"][1], r["metric"].get("code")) for r in up)
        if states != [("/dev/nst0", "1", None), ("/dev/nst1", "1", None),
                      ("/dev/nst5", "0", "KRO_ENOENT")]:
            failures.append("the drives as Prometheus has them: %r" % states)
        # The node exporter read the file without complaint.
        errors = wait_for(prometheus_port, "node_textfile_scrape_error", processes)
        if [r["value"][1] for r in errors] != ["0"]:
            failures.append("the node exporter's textfile scrape error: %r" % errors)
    finally:
        for _, p in processes:
            p.terminate()
        for _, p in processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        log.close()
    if failures:
        with open(os.path.join(scratch, "servers.log")) as f:
            print(f.read()[-4000:])
        for message in failures:
            print(message)
        sys.exit(1)
