"""Prints the platform site directory of this Python under an install prefix,
relative to the prefix, as the Python's own install schemes name it.

    python3 sitedir.py PREFIX
"""
import os
import sys
import sysconfig


def site_directory(prefix):
    schemes = sysconfig.get_scheme_names()
    prefix = os.path.normpath(prefix)
    # Debian's Python keeps the system's packages apart from the local ones:
    # its 'deb_system' scheme is what its own packages use under /usr, and
    # 'posix_local' what it finds under /usr/local.
    if prefix == '/usr' and 'deb_system' in schemes:
        path = sysconfig.get_path('platlib', 'deb_system')
    elif prefix == '/usr/local' and 'posix_local' in schemes:
        path = sysconfig.get_path('platlib', 'posix_local')
    else:
        path = sysconfig.get_path('platlib', 'posix_prefix', {'platbase': prefix, 'base': prefix})
    return os.path.relpath(path, prefix)


if __name__ == '__main__':
    sys.stdout.write(site_directory(sys.argv[1]))
