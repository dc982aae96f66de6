# Speed of the extension modules against what plain Python offers, timed
# side by side in one run, under Python 2.7 or Python 3:
#   checksumc.adler32 against zlib.adler32 over 1 MiB and 64 KiB buffers;
#   strbufferc.buf_read into a preallocated buffer (a string under Python 2,
#   a bytearray under Python 3) against os.read with the chunk spliced in by
#   slicing (and, for reference, collected and joined).
# Run through the bench_python target, or with PYTHONPATH naming the modules.
# --check makes the exit status report whether the checksum targets are met.
import os
import sys
import tempfile
import timeit
import zlib

import checksumc
import strbufferc

# checksumc must beat zlib by these factors.
TARGETS = {1 << 20: 6.0, 1 << 16: 4.0}


def best(function, number, repeat=7):
    return min(timeit.repeat(function, number=number, repeat=repeat)) / number


def bench_adler32():
    ratios = {}
    for size in sorted(TARGETS, reverse=True):
        data = os.urandom(size)
        assert checksumc.adler32(1, data, size) == zlib.adler32(data) & 0xffffffff
        number = max(20, (64 << 20) // size)
        t_zlib = best(lambda: zlib.adler32(data), number)
        t_ours = best(lambda: checksumc.adler32(1, data, size), number)
        ratios[size] = t_zlib / t_ours
        print('adler32 %8d bytes: zlib %9.2f us  checksumc %9.2f us  (%5.2f GB/s)  ratio %6.2f  target %.0f' % (
            size, t_zlib * 1e6, t_ours * 1e6, size / t_ours / 1e9, ratios[size], TARGETS[size]))
    return all(ratios[size] >= TARGETS[size] for size in TARGETS)


def bench_buf_read(total=1 << 20, chunk=1 << 16):
    handle, path = tempfile.mkstemp()
    try:
        os.write(handle, os.urandom(total))
        fd = os.open(path, os.O_RDONLY)
        buf = b'\0' * total + b'' if sys.version_info[0] == 2 else bytearray(total)

        def into_string():
            os.lseek(fd, 0, 0)
            offset = 0
            while offset < total:
                offset += strbufferc.buf_read(fd, buf, offset, chunk)

        def splice():
            os.lseek(fd, 0, 0)
            target = b'\0' * total
            offset = 0
            while offset < total:
                piece = os.read(fd, chunk)
                target = target[:offset] + piece + target[offset + len(piece):]
                offset += len(piece)
            return target

        def join():
            os.lseek(fd, 0, 0)
            pieces = []
            left = total
            while left:
                piece = os.read(fd, min(chunk, left))
                pieces.append(piece)
                left -= len(piece)
            return b''.join(pieces)

        into_string()
        assert buf == splice() == join()
        t_ours = best(into_string, 50)
        t_splice = best(splice, 50)
        t_join = best(join, 50)
        print('buf_read %d bytes in %d-byte reads: buf_read %8.2f us  os.read+slicing %8.2f us  ratio %5.2f'
              '  (os.read+join %8.2f us, ratio %5.2f)' % (
                  total, chunk, t_ours * 1e6, t_splice * 1e6, t_splice / t_ours, t_join * 1e6, t_join / t_ours))
        os.close(fd)
    finally:
        os.close(handle)
        os.unlink(path)


def main():
    print('Python %d.%d' % sys.version_info[:2])
    met = bench_adler32()
    bench_buf_read()
    bench_buf_read(chunk=4096)
    if '--check' in sys.argv[1:] and not met:
        print('checksum targets not met')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
