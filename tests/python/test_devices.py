# socket_extc, runonc and Nodenums: binding sockets to interfaces, processes
# to CPUs, and the device numbers of files.
import errno
import os
import socket
import subprocess
import sys
import tempfile
import unittest

import Nodenums
import runonc
import socket_extc
from support import PY2


class BindToDevice(unittest.TestCase):

    def test_results(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        f = tempfile.TemporaryFile()
        try:
            # (descriptor, device name, result)
            cases = [
                (f.fileno(), 'lo', errno.ENOTSOCK),
                (s.fileno(), 'no-such-dev0', errno.ENODEV),
                (s.fileno(), 'lo', 0),
                (s.fileno(), '', 0),          # an empty name removes the binding
                (987654, 'lo', errno.EBADF),
            ]
            for fd, name, result in cases:
                self.assertEqual(socket_extc.bindtodev(fd, name), result, (fd, name))
        finally:
            s.close()
            f.close()


def allowed_cpus():
    for line in open('/proc/self/status'):
        if line.startswith('Cpus_allowed_list:'):
            cpus = []
            for part in line.split(':', 1)[1].strip().split(','):
                low, _, high = part.partition('-')
                cpus.extend(range(int(low), int(high or low) + 1))
            return cpus


class RunOn(unittest.TestCase):

    def test_enosys_is_the_storage_system_value(self):
        self.assertEqual(runonc.ENOSYS, 89)

    def test_binding_in_a_child(self):
        # The child binds itself and reports the CPUs it may then run on.
        cpu = allowed_cpus()[-1]
        script = ('import runonc\n'
                  'r = runonc.runon(%d)\n'
                  'print("%%d %%s" %% (r, [l.split(":")[1].strip() for l in open("/proc/self/status")'
                  ' if l.startswith("Cpus_allowed_list")][0]))\n' % cpu)
        out = subprocess.check_output([sys.executable, '-c', script])
        self.assertEqual(out.decode().split(), ['0', str(cpu)])

    def test_bind_another_process(self):
        child = subprocess.Popen([sys.executable, '-c', 'import sys; sys.stdin.read()'],
                                 stdin=subprocess.PIPE)
        try:
            cpu = allowed_cpus()[0]
            self.assertEqual(runonc.pidrunon(child.pid, cpu), 0)
            status = open('/proc/%d/status' % child.pid).read()
            self.assertIn('Cpus_allowed_list:\t%d\n' % cpu, status)
        finally:
            child.communicate(b'')

    def test_refusals(self):
        dead = subprocess.Popen(['true'])
        dead.wait()
        # (function, arguments, result)
        cases = [
            (runonc.runon, (-1,), errno.EINVAL),
            (runonc.runon, (2 ** 31 - 1,), errno.EINVAL),
            (runonc.runon, (4095,), errno.EINVAL),   # no such CPU on this machine
            (runonc.pidrunon, (dead.pid, 0), errno.ESRCH),
            (runonc.pidrunon, (os.getpid(), -5), errno.EINVAL),
        ]
        if 4095 in allowed_cpus():
            cases.pop(2)
        for function, args, result in cases:
            self.assertEqual(function(*args), result, (function.__name__, args))


class MajMin(unittest.TestCase):

    def test_matches_the_containing_device(self):
        paths = ['/', '/proc/self', tempfile.gettempdir(), __file__, '/dev/null']
        for path in paths:
            dev = os.stat(path).st_dev
            self.assertEqual(Nodenums.MajMin(path), {'Major': os.major(dev), 'Minor': os.minor(dev)}, path)

    def test_special_file_gives_its_file_system_not_its_own_number(self):
        rdev = os.stat('/dev/null').st_rdev
        dev = os.stat('/dev/null').st_dev
        if dev != rdev:
            self.assertNotEqual(Nodenums.MajMin('/dev/null'),
                                {'Major': os.major(rdev), 'Minor': os.minor(rdev)})

    @unittest.skipIf(PY2, 'Python 2 paths are strings')
    def test_paths_as_bytes_and_path_objects(self):
        import pathlib
        dev = os.stat(tempfile.gettempdir()).st_dev
        expected = {'Major': os.major(dev), 'Minor': os.minor(dev)}
        for path in (os.fsencode(tempfile.gettempdir()), pathlib.Path(tempfile.gettempdir())):
            self.assertEqual(Nodenums.MajMin(path), expected, path)

    def test_unexaminable_paths_give_zeros(self):
        for path in ('/no/such/path', '', '/etc/passwd/not-a-dir'):
            self.assertEqual(Nodenums.MajMin(path), {'Major': 0, 'Minor': 0}, path)

    def test_follows_links(self):
        d = tempfile.mkdtemp()
        try:
            link = os.path.join(d, 'proc-link')
            os.symlink('/proc/self', link)
            dev = os.stat('/proc/self').st_dev
            self.assertEqual(Nodenums.MajMin(link), {'Major': os.major(dev), 'Minor': os.minor(dev)})
        finally:
            os.unlink(link)
            os.rmdir(d)


if __name__ == '__main__':
    unittest.main()
