# Loads the installed Nautilus extension on the stub API and asks it for
# the items of one selection; prints "offset<TAB>label<TAB>tip" per item
# and activates the item of the given offset (-1: none).
#   nautilus_driver.py STUB_DIR EXTENSION OFFSET PATH...
import importlib.util
import os
import sys
import types

sys.path.insert(0, sys.argv[1])
spec = importlib.util.spec_from_file_location('telvo_extension', sys.argv[2])
extension = importlib.util.module_from_spec(spec)
spec.loader.exec_module(extension)


def file_info(path):
    location = types.SimpleNamespace(get_path=lambda: os.fsdecode(path))
    return types.SimpleNamespace(get_location=lambda: location)


paths = [os.fsencode(p) for p in sys.argv[4:]]
provider = extension.TelvoZipMenuProvider()
items = provider.get_file_items([file_info(p) for p in paths])
for item in items:
    offset = int(item.name.rsplit('command', 1)[1])
    print('%d\t%s\t%s' % (offset, item.label, item.tip))
    if offset == int(sys.argv[3]):
        item.activate()
