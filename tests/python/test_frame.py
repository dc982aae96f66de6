# The shared module frame: the "varlink" object published as strbufferc.cvar,
# and argument checking of the wrappers.
import errno
import os
import subprocess
import sys
import unittest

import checksumc
import hoproutec
import Nodenums
import runonc
import socket_extc
import strbufferc
from support import PY2


class LinkObject(unittest.TestCase):

    def test_print_to_a_file_lists_the_variables(self):
        # Python 2 prints through the type's own print function only when the
        # target is a real file, so run it in a child with stdout on a pipe.
        # Python 3 prints the same lines.
        statement = 'print strbufferc.cvar' if PY2 else 'print(strbufferc.cvar)'
        out = subprocess.check_output([sys.executable, '-c', 'import strbufferc; ' + statement])
        self.assertEqual(out, b'Global variables { errno }\n\n')

    def test_repr_and_type_name(self):
        self.assertEqual(repr(strbufferc.cvar), '<Global variables>')
        self.assertEqual(type(strbufferc.cvar).__name__, 'varlink')

    def test_unknown_names_raise_name_error(self):
        for action in (lambda: strbufferc.cvar.foo,
                       lambda: setattr(strbufferc.cvar, 'foo', 1),
                       lambda: strbufferc.cvar.Errno):  # names are case-sensitive
            with self.assertRaises(NameError) as caught:
                action()
            self.assertIn(str(caught.exception),
                          ('C global variable foo not found.', 'C global variable Errno not found.'))

    def test_errno_reads_and_writes_the_native_number(self):
        strbufferc.cvar.errno = errno.EINTR
        self.assertEqual(strbufferc.cvar.errno, errno.EINTR)
        strbufferc.cvar.errno = 2 ** 40 // 2 ** 40 - 1  # a long under Python 2
        self.assertEqual(strbufferc.cvar.errno, 0)

    def test_errno_refuses_what_is_not_an_int(self):
        strbufferc.cvar.errno = 7
        for value in ('5', b'5', 1.5, None, 2 ** 40):
            with self.assertRaises(TypeError) as caught:
                strbufferc.cvar.errno = value
            self.assertEqual(str(caught.exception), "C variable 'errno'(int )")
            self.assertEqual(strbufferc.cvar.errno, 7)
        with self.assertRaises(TypeError):
            del strbufferc.cvar.errno

    def test_only_strbufferc_publishes_cvar(self):
        for module in (checksumc, hoproutec, socket_extc, runonc, Nodenums):
            self.assertFalse(hasattr(module, 'cvar'), module.__name__)


class WrapperArguments(unittest.TestCase):
    # Each call has the wrong number or kind of arguments; the parser refuses
    # it before any native call (none of these descriptors exist).
    CASES = [
        (strbufferc.buf_read, (9999, b'x' * 4, 0)),
        (strbufferc.buf_read, ('9999', b'x' * 4, 0, 1)),
        (strbufferc.buf_write, (9999, b'x' * 4, 0, 1, 2)),
        (strbufferc.buf_recv, (9999, b'x' * 4, 0.5, 1)),
        (strbufferc.buf_send, ()),
        (strbufferc.buf_send_dontwait, (9999, b'x', 0, None)),
        (strbufferc.buf_read_string, (b'ab', b'x' * 4, 0)),
        (checksumc.adler32, (1, b'abc')),
        (checksumc.adler32_o, (1, b'abc', 0)),
        (checksumc.convert_0_adler32_to_1_adler32, (1,)),
        (hoproutec.errstr, ('1',)),
        (hoproutec.routeAdd, ('default', '10.0.0.1')),
        (hoproutec.routeDel, (1,)),
        (hoproutec.routeChange, ('a', 'b', 3)),
        (hoproutec.routeDel, (None,)),
        (hoproutec.arpAdd, ('192.0.2.1',)),
        (socket_extc.bindtodev, ('3', 'lo')),
        (runonc.runon, ('0',)),
        (runonc.pidrunon, (0,)),
        (Nodenums.MajMin, (42,)),
        (Nodenums.MajMin, ()),
    ]

    def test_mismatched_arguments_raise_type_error(self):
        for function, args in self.CASES:
            strbufferc.cvar.errno = 0
            self.assertRaises(TypeError, function, *args)
            self.assertEqual(strbufferc.cvar.errno, 0, (function.__name__, args))


class ModuleShape(unittest.TestCase):

    def test_documentation_of_nodenums(self):
        self.assertEqual(Nodenums.__doc__, 'Get major and  minor device codes')
        self.assertEqual(Nodenums.MajMin.__doc__, 'Get major and minor device codes')

    def test_functions_carry_no_documentation(self):
        for module in (strbufferc, checksumc, hoproutec, socket_extc, runonc):
            self.assertIsNone(module.__doc__)
            for name in dir(module):
                value = getattr(module, name)
                if callable(value):
                    self.assertIsNone(value.__doc__, name)


if __name__ == '__main__':
    unittest.main()
