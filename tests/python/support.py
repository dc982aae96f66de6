# What the module tests share between Python 2 and Python 3: in Python 2
# buffers are strings, in Python 3 they are bytes-like objects.
import sys

PY2 = sys.version_info[0] == 2

if PY2:
    integer_types = (int, long)  # noqa: F821 (Python 2 only)
else:
    integer_types = (int,)


def fresh(size, fill=b'.'):
    """A buffer of size bytes the modules may store into, shared with no one.

    In Python 2 a string: the repeat and the concatenation build a new object
    every time (sizes of 2 and more, which no interning shares). In Python 3
    a bytearray.
    """
    if PY2:
        return fill * size + b''
    return bytearray(fill * size)

