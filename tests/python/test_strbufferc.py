# strbufferc: transfers between descriptors or sockets and a region of a
# string, in place.
import errno
import fcntl
import os
import signal
import socket
import threading
import unittest

import strbufferc


def fresh(size, fill='.'):
    # A string created for the purpose and shared with no one: the repeat
    # builds a new object every time.
    return fill * size + ''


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
        os.write(self.w, 'abcd')
        buf = fresh(10)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 3, 4), 4)
        self.assertEqual(buf, '...abcd...')

    def test_read_at_end_of_file_returns_zero_and_stores_nothing(self):
        os.close(self.w)
        buf = fresh(8)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 0, 8), 0)
        self.assertEqual(buf, '........')

    def test_write_sends_its_region(self):
        self.assertEqual(strbufferc.buf_write(self.w, '0123456789', 2, 5), 5)
        self.assertEqual(os.read(self.r, 100), '23456')

    def test_write_on_a_closed_descriptor_sets_errno(self):
        os.close(self.w)
        strbufferc.cvar.errno = 0
        self.assertEqual(strbufferc.buf_write(self.w, 'abc', 0, 3), -1)
        self.assertEqual(strbufferc.cvar.errno, errno.EBADF)

    def test_read_of_zero_bytes(self):
        buf = fresh(4)
        self.assertEqual(strbufferc.buf_read(self.r, buf, 4, 0), 0)
        self.assertEqual(buf, '....')


class Sockets(unittest.TestCase):

    def setUp(self):
        self.a, self.b = socket.socketpair()

    def tearDown(self):
        self.a.close()
        self.b.close()

    def test_send_and_receive_at_offsets(self):
        self.assertEqual(strbufferc.buf_send(self.a.fileno(), 'xxhelloxx', 2, 5), 5)
        buf = fresh(9)
        self.assertEqual(strbufferc.buf_recv(self.b.fileno(), buf, 1, 5), 5)
        self.assertEqual(buf, '.hello...')

    def test_receive_after_orderly_shutdown_returns_zero(self):
        self.a.shutdown(socket.SHUT_WR)
        buf = fresh(4)
        self.assertEqual(strbufferc.buf_recv(self.b.fileno(), buf, 0, 4), 0)
        self.assertEqual(buf, '....')

    def test_send_dontwait_on_a_full_socket_would_block(self):
        self.a.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        block = fresh(65536, 'z')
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
        ('ab', 5, 0, 5, 'ab\0\0\0'),
        ('abcdef', 5, 1, 3, '.abc.'),
        ('ab\0cd', 6, 0, 6, 'ab\0\0\0\0'),   # stops at the first zero byte
        ('', 3, 0, 3, '\0\0\0'),
        ('abc', 3, 3, 0, '...'),
    ]

    def test_copies_and_pads(self):
        for src, size, offset, nbytes, expected in self.CASES:
            buf = fresh(size)
            self.assertEqual(strbufferc.buf_read_string(src, buf, offset, nbytes), nbytes)
            self.assertEqual(buf, expected, (src, offset, nbytes))

    def test_source_and_target_may_be_the_same_string(self):
        buf = fresh(4, 'a') + 'bcdef'
        self.assertEqual(strbufferc.buf_read_string(buf, buf, 2, 6), 6)
        self.assertEqual(buf, 'aaaaaabcf')


class Ranges(unittest.TestCase):
    # (offset, nbytes) outside a 10-byte string, or negative.
    BAD = [(-1, 1), (0, -1), (0, 11), (10, 1), (11, 0), (5, 6),
           (2 ** 31 - 1, 1), (1, 2 ** 31 - 1), (-2 ** 31, 2 ** 31 - 1)]

    def test_bad_ranges_raise_value_error_and_touch_nothing(self):
        r, w = os.pipe()
        os.write(w, 'x' * 100)
        a, b = socket.socketpair()
        calls = [
            lambda buf, o, n: strbufferc.buf_read(r, buf, o, n),
            lambda buf, o, n: strbufferc.buf_write(w, buf, o, n),
            lambda buf, o, n: strbufferc.buf_recv(b.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_send(a.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_send_dontwait(a.fileno(), buf, o, n),
            lambda buf, o, n: strbufferc.buf_read_string('yyyyyyyyyyyyyyyy', buf, o, n),
        ]
        try:
            for call in calls:
                for offset, nbytes in self.BAD:
                    buf = fresh(10)
                    self.assertRaises(ValueError, call, buf, offset, nbytes)
                    self.assertEqual(buf, '..........')
            # Nothing was read from the pipe nor sent on the socket.
            self.assertEqual(len(os.read(r, 1000)), 100)
            fcntl.fcntl(b.fileno(), fcntl.F_SETFL, os.O_NONBLOCK)
            self.assertRaises(socket.error, b.recv, 10)
        finally:
            for fd in (r, w):
                os.close(fd)
            a.close()
            b.close()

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
            self.assertRaises(ValueError, strbufferc.buf_read_string, 'b', intern('abc'), 0, 1)
            self.assertEqual('a', chr(97))
            # Reading from such a string is fine.
            self.assertEqual(strbufferc.buf_write(w, 'a', 0, 1), 1)
        finally:
            os.close(r)
            os.close(w)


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
        self.assertEqual(strbufferc.buf_write(w, 'hello', 0, 5), 5)
        reader.join(10)
        self.assertFalse(reader.is_alive())
        self.assertEqual((result, buf), ([5], 'hello'))
        os.close(r)
        os.close(w)
        signal.alarm(0)

    def test_concurrent_transfers_on_different_sockets(self):
        size, chunk, pairs = 1 << 20, 4096, 4
        errors = []

        def pump(index):
            try:
                a, b = socket.socketpair()
                payload = ''.join(chr((index * 31 + i) % 251) for i in range(size))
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
