# strbufferc: transfers between descriptors or sockets and a region of a
# buffer, in place. Runs under Python 2 (string buffers) and Python 3
# (bytes-like buffers).
import array
import errno
import fcntl
import mmap
import os
import signal
import socket
import threading
import unittest

import strbufferc
from support import PY2, fresh


class Pipes(unittest.TestCase):

    def setUp(self):
        self.r, self.w = os.pipe()

    def tearDown(self):
        for fd in (self.r, self.w):
            try:
                os.close(fd)
            except OSError:
                pass

    def test_read_stores_only_its_region(self):
        os.write(self.w, b'abcd')
        buf = fresh(10)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 3, 4), 4)
        self.assertEqual(buf, b'...abcd...')

    def test_read_at_end_of_file_returns_zero_and_stores_nothing(self):
        os.close(self.w)
        buf = fresh(8)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 0, 8), 0)
        self.assertEqual(buf, b'........')

    def test_write_sends_its_region(self):
        self.assertEqual(strbufferc.buf_write(self.w, b'0123456789', 2, 5), 5)
        self.assertEqual(os.read(self.r, 100), b'23456')

    def test_write_on_a_closed_descriptor_sets_errno(self):
        os.close(self.w)
        strbufferc.cvar.errno = 0
        self.assertEqual(strbufferc.buf_write(self.w, b'abc', 0, 3), -1)
        self.assertEqual(strbufferc.cvar.errno, errno.EBADF)

    def test_read_of_zero_bytes(self):
        buf = fresh(4)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 4, 0), 0)
        self.assertEqual(buf, b'....')


class Sockets(unittest.TestCase):

    def setUp(self):
        self.a, self.b = socket.socketpair()

    def tearDown(self):
        self.a.close()
        self.b.close()

    def test_send_and_receive_at_offsets(self):
        self.assertEqual(strbufferc.buf_send(self.a.fileno(), b'xxhelloxx', 2, 5), 5)
        buf = fresh(9)
        self.assertEqual(strbufferc.buf_recv(self.b.fileno(), buf, 1, 5), 5)
        self.assertEqual(buf, b'.hello...')

    def test_receive_after_orderly_shutdown_returns_zero(self):
        self.a.shutdown(socket.SHUT_WR)
        buf = fresh(4)
        self.assertEqual(strbufferc.buf_recv(self.b.fileno(), buf, 0, 4), 0)
        self.assertEqual(buf, b'....')

    def test_send_dontwait_on_a_full_socket_would_block(self):
        self.a.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        block = fresh(65536, b'z')
        strbufferc.cvar.errno = 0
        for _ in range(1000):
            sent = strbufferc.buf_send_dontwait(self.a.fileno(), block, 0, len(block))
            if sent == -1:
                break
        self.assertEqual(sent, -1)
        self.assertIn(strbufferc.cvar.errno, (errno.EAGAIN, errno.EWOULDBLOCK))


class ReadString(unittest.TestCase):
    # (source, buffer size, offset, nbytes, result buffer)
    CASES = [
        (b'ab', 5, 0, 5, b'ab\0\0\0'),
        (b'abcdef', 5, 1, 3, b'.abc.'),
        (b'ab\0cd', 6, 0, 6, b'ab\0\0\0\0'),   # stops at the first zero byte
        (b'', 3, 0, 3, b'\0\0\0'),
        (b'abc', 3, 3, 0, b'...'),
    ]

    def test_copies_and_pads(self):
        for src, size, offset, nbytes, expected in self.CASES:
            buf = fresh(size)
            self.assertEqual(strbufferc.buf_read_string(src, buf, offset, nbytes), nbytes)
            self.assertEqual(buf, expected, (src, offset, nbytes))

    def test_source_and_target_may_be_the_same_buffer(self):
        buf = fresh(4, b'a') + b'bcdef'
        self.assertEqual(strbufferc.buf_read_string(buf, buf, 2, 6), 6)
        self.assertEqual(buf, b'aaaaaabcf')


class Ranges(unittest.TestCase):
    # (offset, nbytes) outside a 10-byte buffer, or negative.
    BAD = [(-1, 1), (0, -1), (0, 11), (10, 1), (11, 0), (5, 6),
           (2 ** 31 - 1, 1), (1, 2 ** 31 - 1), (-2 ** 31, 2 ** 31 - 1)]

    def test_bad_ranges_raise_value_error_and_touch_nothing(self):
        r, w = os.pipe()
        os.write(w, b'x' * 100)
        a, b = socket.socketpair()
        calls = [
            lambda buf, o, n: strbufferc.buf_read(r, buf, o, n),
            lambda buf, o, n: strbufferc.buf_write(w, buf, o, n),
            lambda buf, o, n: strbufferc.buf_recv(b.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_send(a.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_send_dontwait(a.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_read_string(b'yyyyyyyyyyyyyyyy', buf, o, n),
        ]
        try:
            for call in calls:
                for offset, nbytes in self.BAD:
                    buf = fresh(10)
                    self.assertRaises(ValueError, call, buf, offset, nbytes)
                    self.assertEqual(buf, b'..........')
            # Nothing was read from the pipe nor sent on the socket.
            self.assertEqual(len(os.read(r, 1000)), 100)
            fcntl.fcntl(b.fileno(), fcntl.F_SETFL, os.O_NONBLOCK)
            self.assertRaises(socket.error, b.recv, 10)
        finally:
            for fd in (r, w):
                os.close(fd)
            a.close()
            b.close()


@unittest.skipUnless(PY2, 'Python 2 buffers are strings')
class StringBuffers(unittest.TestCase):

    def test_buffers_must_be_strings(self):
        r, w = os.pipe()
        try:
            for buf in (bytearray(10), u'..........', 10, None):
                self.assertRaises(TypeError, strbufferc.buf_read, r, buf, 0, 1)
                self.assertRaises(TypeError, strbufferc.buf_write, w, buf, 0, 1)
            self.assertRaises(TypeError, strbufferc.buf_read_string, 5, fresh(3), 0, 3)
        finally:
            os.close(r)
            os.close(w)

    def test_interned_strings_are_not_stored_into(self):
        # One-character strings are shared by the whole interpreter.
        r, w = os.pipe()
        os.write(w, 'Q')
        try:
            self.assertRaises(ValueError, strbufferc.buf_read, r, 'a', 0, 1)
            self.assertRaises(ValueError, strbufferc.buf_read_string, 'b', intern('abc'), 0, 1)  # noqa: F821
            self.assertEqual('a', chr(97))
            # Reading from such a string is fine.
            self.assertEqual(strbufferc.buf_write(w, 'a', 0, 1), 1)
        finally:
            os.close(r)
            os.close(w)


@unittest.skipIf(PY2, 'Python 3 buffers are bytes-like objects')
class BytesLikeBuffers(unittest.TestCase):

    def setUp(self):
        self.r, self.w = os.pipe()
        self.addCleanup(os.close, self.r)
        self.addCleanup(os.close, self.w)

    def test_reads_into_every_writable_buffer(self):
        # (writable buffer of 6 bytes, its contents after reading b'wxyz' at 1)
        page = mmap.mmap(-1, 6)
        page.write(b'......')
        self.addCleanup(page.close)
        backing = bytearray(b'::......::')
        cases = [
            (bytearray(b'......'), lambda b: bytes(b)),
            (memoryview(backing)[2:8], lambda b: bytes(backing)),
            (page, lambda b: b[:]),
            (array.array('B', b'......'), lambda b: b.tobytes()),
        ]
        wanted = [b'.wxyz.', b'::.wxyz.::', b'.wxyz.', b'.wxyz.']
        for (buf, contents), expected in zip(cases, wanted):
            os.write(self.w, b'wxyz')
            self.assertEqual(strbufferc.buf_read(self.r, buf, 1, 4), 4, type(buf))
            self.assertEqual(contents(buf), expected, type(buf))

    def test_writes_from_every_bytes_like_object(self):
        page = mmap.mmap(-1, 5)
        page.write(b'hello')
        self.addCleanup(page.close)
        for buf in (b'hello', bytearray(b'hello'), memoryview(b'xhellox')[1:6],
                    array.array('B', b'hello'), page):
            self.assertEqual(strbufferc.buf_write(self.w, buf, 1, 3), 3, type(buf))
            self.assertEqual(os.read(self.r, 10), b'ell', type(buf))

    def test_never_stores_into_what_cannot_be_written(self):
        # An immutable bytes object may be shared (interned, cached, a
        # constant), a read-only view guards its object: both are refused
        # before anything is read.
        os.write(self.w, b'Q' * 16)
        readonly = memoryview(bytearray(b'....')).toreadonly()
        for buf in (b'....', readonly, u'....', 4, None):
            with self.assertRaises(TypeError) as caught:
                strbufferc.buf_read(self.r, buf, 0, 1)
            self.assertIn('buf must be a writable bytes-like object', str(caught.exception))
            self.assertRaises(TypeError, strbufferc.buf_read_string, b'ab', buf, 0, 2)
        self.assertEqual(bytes(readonly), b'....')
        self.assertEqual(len(os.read(self.r, 100)), 16)
        for src in (u'text', 5, None):
            self.assertRaises(TypeError, strbufferc.buf_write, self.w, src, 0, 1)
            self.assertRaises(TypeError, strbufferc.buf_read_string, src, fresh(2), 0, 2)

    def test_read_string_stops_at_the_end_of_a_source_without_zero_byte(self):
        source = memoryview(b'abXYZ')[:2]
        buf = fresh(5)
        self.assertEqual(strbufferc.buf_read_string(source, buf, 0, 5), 5)
        self.assertEqual(buf, b'ab\0\0\0')

    def test_a_buffer_cannot_be_resized_during_a_transfer(self):
        # The blocked read holds the bytearray's memory: resizing it then
        # would leave the read storing into freed memory.
        signal.alarm(30)
        buf = fresh(5)
        reader = threading.Thread(target=strbufferc.buf_read, args=(self.r, buf, 0, 5))
        reader.start()
        reader.join(0.2)
        self.assertTrue(reader.is_alive())
        self.assertRaises(BufferError, buf.extend, b'more')
        os.write(self.w, b'hello')
        reader.join(10)
        self.assertEqual(buf, b'hello')
        buf.extend(b'!')
        signal.alarm(0)


class Threads(unittest.TestCase):

    def test_a_blocked_read_lets_other_threads_run(self):
        # The reader blocks inside buf_read until the main thread writes; with
        # the interpreter lock held, the main thread could never write, and
        # the alarm's default action ends the stuck process.
        signal.alarm(30)
        r, w = os.pipe()
        buf = fresh(5)
        result = []
        reader = threading.Thread(target=lambda: result.append(strbufferc.buf_read(r, buf, 0, 5)))
        reader.daemon = True
        reader.start()
        reader.join(0.2)
        self.assertTrue(reader.is_alive())
        self.assertEqual(strbufferc.buf_write(w, b'hello', 0, 5), 5)
        reader.join(10)
        self.assertFalse(reader.is_alive())
        self.assertEqual((result, buf), ([5], b'hello'))
        os.close(r)
        os.close(w)
        signal.alarm(0)

    def test_concurrent_transfers_on_different_sockets(self):
        size, chunk, pairs = 1 << 20, 4096, 4
        errors = []

        def pump(index):
            try:
                a, b = socket.socketpair()
                payload = bytes(bytearray((index * 31 + i) % 251 for i in range(size)))
                received = fresh(size)

                def send_all():
                    offset = 0
                    while offset < size:
                        offset += strbufferc.buf_send(a.fileno(), payload, offset, min(chunk, size - offset))
                    a.shutdown(socket.SHUT_WR)

                sender = threading.Thread(target=send_all)
                sender.start()
                offset = 0
                while True:
                    got = strbufferc.buf_recv(b.fileno(), received, offset, min(chunk, size - offset))
                    if got <= 0:
                        break
                    offset += got
                sender.join()
                a.close()
                b.close()
                if offset != size or received != payload:
                    errors.append('pair %d: %d bytes, equal=%s' % (index, offset, received == payload))
            except Exception as e:
                errors.append('pair %d: %r' % (index, e))

        workers = [threading.Thread(target=pump, args=(i,)) for i in range(pairs)]
        for t in workers:
            t.start()
        for t in workers:
            t.join(120)
        self.assertEqual(errors, [])


if __name__ == '__main__':
    unittest.main()
