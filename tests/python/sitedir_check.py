# The directory the build installs Python 3 modules into for the Python's own
# prefix (and, on Debian, for /usr/local) is one that Python searches.
import os
import site
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'modules'))
from sitedir import site_directory  # noqa: E402

searched = set(os.path.normpath(p) for p in sys.path + site.getsitepackages())
prefixes = [sys.prefix]
if sys.prefix == '/usr' and os.path.isdir('/usr/local'):
    prefixes.append('/usr/local')
for prefix in prefixes:
    directory = os.path.normpath(os.path.join(prefix, site_directory(prefix)))
    if directory not in searched:
        sys.exit('%s installs into %s, which %s does not search: %s'
                 % (prefix, directory, sys.executable, sorted(searched)))
    print('%s: %s' % (prefix, directory))
