# Threads: each drives its own drive at the same time, and the interpreter
# lock is free while a call is in the library.
import sys
import threading
import time

import kro

BLOCK = 256 * 1024


def copy_through(name, seed, results):
    data = [bytes([seed, n]) * (BLOCK // 2) for n in range(16)]
    with kro.open(name) as tape:
        for block in data:
            tape.write(block)
        tape.write_filemark()
        tape.rewind()
        into = bytearray(BLOCK)
        got = []
        while tape.readinto(into):
            got.append(bytes(into))
    results[seed] = got == data


def test_two_threads_two_drives(drives):
    names = [drives.create(0), drives.create(1)]
    results = {}
    threads = [threading.Thread(target=copy_through, args=(name, seed, results))
               for seed, name in enumerate(names)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert results == {0: True, 1: True}


def test_calls_release_the_interpreter_lock(drives):
    # With a long switch interval no thread is made to give up the lock:
    # the main thread runs while the writer is inside a drive call only if
    # the call released it.
    name = drives.create()
    state = {"in_call": False, "done": False}
    seen_in_call = 0

    def writer():
        with kro.open(name) as tape:
            block = bytes(8 << 20)              # a call of several milliseconds
            for _ in range(16):
                state["in_call"] = True
                tape.write(block)
                state["in_call"] = False
        state["done"] = True

    interval = sys.getswitchinterval()
    sys.setswitchinterval(30)
    try:
        thread = threading.Thread(target=writer)
        thread.start()
        deadline = time.monotonic() + 60
        while not state["done"] and time.monotonic() < deadline:
            seen_in_call += state["in_call"]
            time.sleep(0)
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert state["done"]
    assert seen_in_call > 0
