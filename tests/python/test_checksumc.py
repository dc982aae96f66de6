# checksumc: Adler-32 over buffers, against zlib. Runs under Python 2
# (string buffers) and Python 3 (bytes-like buffers).
import array
import mmap
import os
import random
import threading
import unittest
import zlib

import checksumc
from support import PY2, integer_types


def zlib_adler(data, start=1):
    return zlib.adler32(data, start) & 0xffffffff


class Adler32(unittest.TestCase):

    def setUp(self):
        self.rng = random.Random(4711)
        self.data = os.urandom(300000)

    def test_many_lengths_and_offsets_match_zlib(self):
        lengths = list(range(0, 200)) + [255, 256, 257, 1023, 5552, 5553, 8191, 8192, 8193, 65535, 65536, 299999]
        lengths += [self.rng.randrange(300000) for _ in range(40)]
        for n in lengths:
            offset = self.rng.randrange(64)
            n = min(n, len(self.data) - offset)
            start = self.rng.choice([0, 1, self.rng.randrange(2 ** 32)])
            piece = self.data[offset:offset + n]
            expected = zlib_adler(piece, start)
            self.assertEqual(checksumc.adler32_o(start, self.data, offset, n), expected, (n, offset, start))
            self.assertEqual(checksumc.adler32(start, piece, n), expected, (n, start))

    def test_results_are_unsigned_longs(self):
        result_type = integer_types[-1]
        value = checksumc.adler32(1, b'\xff' * 100, 100)
        self.assertIs(type(value), result_type)
        self.assertEqual(value, zlib_adler(b'\xff' * 100))
        self.assertIs(type(checksumc.adler32(1, b'', 0)), result_type)

    def test_running_checksum_over_pieces(self):
        running = 1
        offset = 0
        while offset < len(self.data):
            n = min(self.rng.randrange(1, 20000), len(self.data) - offset)
            running = checksumc.adler32_o(running, self.data, offset, n)
            offset += n
        self.assertEqual(running, zlib_adler(self.data))

    def test_checksum_argument_forms(self):
        # (checksum argument, the value it acts as); the same under both
        # versions, whether Python 2 holds the number as an int or a long.
        cases = [
            (2 ** 32 + 5, 5),
            (2 ** 64 - 1, 2 ** 32 - 1),
            (True, 1),
            (-1, 2 ** 32 - 1),      # an int keeps its low 32 bits
            (0xfff1fff1, 0xfff1fff1),  # halves above 65520 are taken as zlib takes them
        ]
        if PY2:
            cases.append((long(5), 5))  # noqa: F821
        for argument, acts_as in cases:
            for n in (0, 1, 7, 100):
                self.assertEqual(checksumc.adler32(argument, self.data, n),
                                 zlib_adler(self.data[:n], acts_as), (argument, n))

    def test_bad_checksum_arguments(self):
        for argument in (1.0, '1', b'1', None, [1]):
            with self.assertRaises(TypeError) as caught:
                checksumc.adler32(argument, b'abc', 3)
            self.assertEqual(str(caught.exception), 'expected integral type')
        # Beyond a C long, a number is taken as unsigned: negative or too wide is refused.
        self.assertRaises(OverflowError, checksumc.adler32, -2 ** 63 - 1, b'abc', 3)
        self.assertRaises(OverflowError, checksumc.adler32, 2 ** 64, b'abc', 3)
        if PY2:
            self.assertRaises(OverflowError, checksumc.adler32, long(-1), b'abc', 3)  # noqa: F821

    def test_offset_form_equals_slice(self):
        s = b'the quick brown fox'
        self.assertEqual(checksumc.adler32_o(1, s, 3, 4), checksumc.adler32(1, s[3:7], 4))

    def test_ranges_outside_the_buffer_raise_value_error(self):
        s = b'x' * 10
        for offset, n in [(0, 11), (-1, 2), (0, -1), (10, 1), (11, 0), (2 ** 31 - 1, 2)]:
            self.assertRaises(ValueError, checksumc.adler32_o, 1, s, offset, n)
        for n in (11, -1, 2 ** 31 - 1):
            self.assertRaises(ValueError, checksumc.adler32, 1, s, n)

    def test_buffer_kinds(self):
        # Python 2 takes strings only; Python 3 any bytes-like object, and no text.
        page = mmap.mmap(-1, 3)
        page.write(b'abc')
        self.addCleanup(page.close)
        kinds = (bytearray(b'abc'), memoryview(b'xabcx')[1:4], array.array('B', b'abc'), page)
        refused = (u'abc', 3, None) + (kinds if PY2 else ())
        for buf in refused:
            self.assertRaises(TypeError, checksumc.adler32, 1, buf, 3)
            self.assertRaises(TypeError, checksumc.adler32_o, 1, buf, 0, 3)
        if not PY2:
            for buf in kinds:
                self.assertEqual(checksumc.adler32(1, buf, 3), zlib_adler(b'abc'), type(buf))
                self.assertEqual(checksumc.adler32_o(1, buf, 1, 2), zlib_adler(b'bc'), type(buf))

    def test_threads_checksum_concurrently(self):
        results = {}

        def work(i):
            piece = self.data[i * 1000:]
            results[i] = checksumc.adler32(1, piece, len(piece))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        for i in range(8):
            self.assertEqual(results[i], zlib_adler(self.data[i * 1000:]))


class ConvertFromZeroToOne(unittest.TestCase):

    def test_against_direct_computation(self):
        data = os.urandom(200000)
        for n in (0, 1, 2, 100, 65520, 65521, 65522, 131043, 200000):
            from_zero = checksumc.adler32(0, data, n)
            self.assertEqual(from_zero, zlib_adler(data[:n], 0))
            converted = checksumc.convert_0_adler32_to_1_adler32(from_zero, n)
            self.assertIs(type(converted), integer_types[-1])
            self.assertEqual(converted, zlib_adler(data[:n], 1), n)

    def test_argument_forms(self):
        # Sizes beyond 32 bits; checksums above 2**32.
        big = 2 ** 40 + 3
        expected = 1 | ((big % 65521) << 16)
        self.assertEqual(checksumc.convert_0_adler32_to_1_adler32(0, big), expected)
        self.assertEqual(checksumc.convert_0_adler32_to_1_adler32(2 ** 32, big), expected)
        self.assertEqual(checksumc.convert_0_adler32_to_1_adler32(2 ** 64 - 2 ** 32, 3), 1 | (3 << 16))

    def test_bad_arguments(self):
        for args in ((1.0, 3), (0, 3.0), (0, '3')):
            with self.assertRaises(TypeError) as caught:
                checksumc.convert_0_adler32_to_1_adler32(*args)
            self.assertEqual(str(caught.exception), 'expected integral type')
        self.assertRaises(ValueError, checksumc.convert_0_adler32_to_1_adler32, 0, -1)
        self.assertRaises(ValueError, checksumc.convert_0_adler32_to_1_adler32, 0, -2 ** 40)
        self.assertRaises(OverflowError, checksumc.convert_0_adler32_to_1_adler32, 0, 2 ** 63)


if __name__ == '__main__':
    unittest.main()
