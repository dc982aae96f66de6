# hoproutec: result codes, and route and ARP changes made inside a private
# network namespace that this test creates. Nothing here touches the host's
# own tables: every call that could reach the kernel runs in the namespace.
import os
import subprocess
import sys
import unittest

import hoproutec

NETNS_MARK = 'KRO_TEST_PARENT_NETNS'


def current_netns():
    return os.readlink('/proc/self/ns/net')


def in_private_netns():
    parent = os.environ.get(NETNS_MARK)
    return parent is not None and parent != current_netns()


def enter_private_netns():
    # Re-run this file in a new network namespace when the system allows it;
    # otherwise carry on, and the namespace tests report why they are skipped.
    if NETNS_MARK in os.environ:
        return
    try:
        subprocess.check_call(['unshare', '-n', 'true'], stdout=open(os.devnull, 'w'),
                              stderr=subprocess.STDOUT, env=tool_environment())
        subprocess.check_call(['ip', '-V'], stdout=open(os.devnull, 'w'), env=tool_environment())
    except (OSError, subprocess.CalledProcessError):
        return
    os.environ[NETNS_MARK] = current_netns()
    os.execvp('unshare', ['unshare', '-n', '--', sys.executable, os.path.abspath(__file__)] + sys.argv[1:])


def tool_environment():
    # Outside programs run without the sanitizer run-time that a sanitized
    # build preloads for the interpreter: it is not theirs to pass.
    env = dict(os.environ)
    env.pop('LD_PRELOAD', None)
    return env


def ip(*args):
    return subprocess.check_output(('ip',) + args, env=tool_environment()).decode()


OK, ILLEGAL, RSOPEN, NOPRIV, SYNTAX, NOHOP, FAILED, UNSUPPORTED = range(8)


class Codes(unittest.TestCase):

    def test_constants(self):
        expected = [('OK', 0), ('IllegalExecution', 1), ('RSOpenFailure', 2), ('NoPrivilege', 3),
                    ('SyntaxError', 4), ('NoHoproute2', 5), ('FailedExecution', 6),
                    ('FeatureNotSupported', 7)]
        for name, value in expected:
            self.assertEqual(getattr(hoproutec, name), value, name)
            self.assertIs(type(getattr(hoproutec, name)), int)
        self.assertIsNot(hoproutec.SyntaxError, SyntaxError)

    def test_errstr(self):
        texts = [hoproutec.errstr(code) for code in range(8)]
        for text in texts:
            self.assertIsInstance(text, str)
        self.assertEqual(len(set(texts)), 8)
        for code in (-1, 8, 2 ** 31 - 1):
            self.assertIsNone(hoproutec.errstr(code))


@unittest.skipUnless(in_private_netns(),
                     'needs a private network namespace (unshare -n and iproute2), not available here')
class Changes(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        ip('link', 'set', 'lo', 'up')
        ip('link', 'add', 'v0', 'type', 'veth', 'peer', 'name', 'v1')
        ip('link', 'set', 'v0', 'up')
        ip('link', 'set', 'v1', 'up')
        ip('addr', 'add', '192.0.2.1/24', 'dev', 'v0')
        ip('-6', 'addr', 'add', '2001:db8::1/64', 'dev', 'v0', 'nodad')

    def routes(self, family='-4'):
        return ip(family, '-o', 'route', 'show', 'table', 'main')

    def test_add_change_delete(self):
        self.assertEqual(hoproutec.routeAdd('198.51.100.0/24', '192.0.2.2', 'v0'), OK)
        self.assertIn('198.51.100.0/24 via 192.0.2.2 dev v0', self.routes())
        self.assertEqual(hoproutec.routeAdd('198.51.100.0/24', '192.0.2.2', 'v0'), ILLEGAL)
        self.assertEqual(hoproutec.routeChange('198.51.100.0/24', '192.0.2.3', ''), OK)
        self.assertIn('198.51.100.0/24 via 192.0.2.3 dev v0', self.routes())
        self.assertEqual(hoproutec.routeDel('198.51.100.0/24'), OK)
        self.assertNotIn('198.51.100.0/24', self.routes())
        self.assertEqual(hoproutec.routeDel('198.51.100.0/24'), ILLEGAL)
        self.assertEqual(hoproutec.routeChange('198.51.100.0/24', '192.0.2.3', ''), ILLEGAL)

    def test_route_forms(self):
        # (destination, gateway, interface, text that `ip route` then shows)
        cases = [
            ('203.0.113.7', '', 'v0', '203.0.113.7 dev v0'),
            ('203.0.113.128/25', '192.0.2.5', '', '203.0.113.128/25 via 192.0.2.5 dev v0'),
            ('default', '192.0.2.254', 'v0', 'default via 192.0.2.254 dev v0'),
        ]
        for destination, gateway, interface, shown in cases:
            self.assertEqual(hoproutec.routeAdd(destination, gateway, interface), OK, destination)
            self.assertIn(shown, self.routes())
            self.assertEqual(hoproutec.routeDel(destination), OK, destination)
            self.assertNotIn(shown, self.routes())
        self.assertEqual(hoproutec.routeAdd('2001:db8:1::/48', '2001:db8::2', 'v0'), OK)
        self.assertIn('2001:db8:1::/48 via 2001:db8::2 dev v0', self.routes('-6'))
        self.assertEqual(hoproutec.routeDel('2001:db8:1::/48'), OK)

    def test_unreachable_next_hops(self):
        self.assertEqual(hoproutec.routeAdd('198.51.100.0/24', '10.9.9.9', ''), NOHOP)
        self.assertEqual(hoproutec.routeAdd('198.51.100.0/24', '', 'nosuch0'), NOHOP)
        self.assertEqual(hoproutec.arpAdd('10.77.0.1', '02:00:00:00:00:01'), NOHOP)

    def test_arp_entry(self):
        self.assertEqual(hoproutec.arpAdd('192.0.2.9', '02:00:00:00:00:09'), OK)
        self.assertIn('192.0.2.9 dev v0 lladdr 02:00:00:00:00:09 PERMANENT', ip('neigh', 'show'))
        self.assertEqual(hoproutec.arpAdd('192.0.2.10', '0A:0b:0C:0d:0E:0f'), OK)
        self.assertIn('192.0.2.10 dev v0 lladdr 0a:0b:0c:0d:0e:0f PERMANENT', ip('neigh', 'show'))
        self.assertEqual(hoproutec.arpAdd('2001:db8::9', '02:00:00:00:00:09'), UNSUPPORTED)

    def test_malformed_arguments_change_nothing(self):
        before = (self.routes(), self.routes('-6'), ip('neigh', 'show'))
        calls = [
            ('routeAdd', ('198.51.100.0/33', '', 'v0')),
            ('routeAdd', ('198.51.100.1/24', '', 'v0')),       # host bits set
            ('routeAdd', ('198.51.100.0/24', '', '')),         # no next hop
            ('routeAdd', ('198.51.100.0/24', '192.0.2', 'v0')),
            ('routeAdd', ('198.51.100.0/24', '2001:db8::2', '')),  # mixed families
            ('routeAdd', ('198.51.100.0/24', '', 'v0; reboot')),
            ('routeAdd', ('198.51.100.0/24', '', 'x' * 16)),
            ('routeAdd', ('198.51.100.0/24', '', '..')),
            ('routeAdd', ('example.org', '192.0.2.2', '')),
            ('routeAdd', (' 198.51.100.0/24', '192.0.2.2', '')),
            ('routeChange', ('198.51.100.0/', '192.0.2.2', '')),
            ('routeChange', ('198.51.100.0/+8', '192.0.2.2', '')),
            ('routeDel', ('',)),
            ('routeDel', ('198.51.100.0/-1',)),
            ('routeDel', ('default via 192.0.2.1',)),
            ('arpAdd', ('192.0.2.9', '02:00:00:00:00')),
            ('arpAdd', ('192.0.2.9', '02:00:00:00:00:0g')),
            ('arpAdd', ('192.0.2.9', '02-00-00-00-00-09')),
            ('arpAdd', ('192.0.2.9', '02:00:00:00:00:09 ')),
            ('arpAdd', ('192.0.2.999', '02:00:00:00:00:09')),
        ]
        for name, args in calls:
            self.assertEqual(getattr(hoproutec, name)(*args), SYNTAX, (name, args))
        self.assertEqual((self.routes(), self.routes('-6'), ip('neigh', 'show')), before)

    def test_unprivileged_caller(self):
        pid = os.fork()
        if pid == 0:
            code = 1
            try:
                os.setgid(65534)
                os.setuid(65534)
                results = (hoproutec.routeAdd('198.51.100.0/24', '192.0.2.2', 'v0'),
                           hoproutec.arpAdd('192.0.2.11', '02:00:00:00:00:11'))
                code = 0 if results == (NOPRIV, NOPRIV) else 1
            finally:
                os._exit(code)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(status, 0)
        self.assertNotIn('198.51.100.0/24', self.routes())


if __name__ == '__main__':
    enter_private_netns()
    unittest.main()
