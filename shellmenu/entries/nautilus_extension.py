# TelvoZip's archive commands in Nautilus (nautilus-python 4.0). The items
# come from libtelvozipcontext.so, so captions and the one-zip rule are the
# library's; a picked command runs the telvozipcontext bridge by argv.
import ctypes
import os
import subprocess

from gi.repository import GObject, Nautilus

PROGRAM_DIR = __PROGRAM_DIR__
_LIBRARY = os.path.join(PROGRAM_DIR, b'libtelvozipcontext.so')
_BRIDGE = os.path.join(PROGRAM_DIR, b'telvozipcontext')
_HELPTEXTA = 1
_lib = None


def _library():
    global _lib
    if _lib is None:
        lib = ctypes.CDLL(_LIBRARY)
        lib.telvozipcontext_new.restype = ctypes.c_void_p
        lib.telvozipcontext_new.argtypes = [ctypes.c_char_p]
        lib.telvozipcontext_free.argtypes = [ctypes.c_void_p]
        lib.telvozipcontext_initialize.restype = ctypes.c_int32
        lib.telvozipcontext_initialize.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                                   ctypes.POINTER(ctypes.c_char_p), ctypes.c_size_t]
        lib.telvozipcontext_query.restype = ctypes.c_int32
        lib.telvozipcontext_query.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                              ctypes.c_uint32, ctypes.c_uint32]
        lib.telvozipcontext_item_count.restype = ctypes.c_size_t
        lib.telvozipcontext_item_count.argtypes = [ctypes.c_void_p]
        lib.telvozipcontext_item.restype = ctypes.c_char_p
        lib.telvozipcontext_item.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_uint32)]
        lib.telvozipcontext_get_command_string.restype = ctypes.c_int32
        lib.telvozipcontext_get_command_string.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint32,
                                                           ctypes.c_void_p, ctypes.c_uint32]
        _lib = lib
    return _lib


def _menu_items(paths):
    """(offset, caption, help text) of each item, top first."""
    lib = _library()
    menu = lib.telvozipcontext_new(None)
    if not menu:
        return []
    try:
        array = (ctypes.c_char_p * len(paths))(*paths)
        if lib.telvozipcontext_initialize(menu, None, array, len(paths)) != 0:
            return []
        if lib.telvozipcontext_query(menu, 0, 0, 0xFFFF, 0) < 0:
            return []
        items = []
        for position in range(lib.telvozipcontext_item_count(menu)):
            ident = ctypes.c_uint32()
            caption = lib.telvozipcontext_item(menu, position, ctypes.byref(ident))
            buffer = ctypes.create_string_buffer(1024)
            lib.telvozipcontext_get_command_string(menu, ident.value, _HELPTEXTA, buffer, len(buffer))
            items.append((ident.value, caption.decode('utf-8', 'replace'),
                          buffer.value.decode('utf-8', 'replace')))
        return items
    finally:
        lib.telvozipcontext_free(menu)


class TelvoZipMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        files = args[-1]
        paths = []
        for info in files:
            location = info.get_location()
            path = location.get_path() if location is not None else None
            if path is None:  # not on a local file system
                return []
            paths.append(os.fsencode(path))
        if not paths:
            return []
        try:
            entries = _menu_items(paths)
        except OSError:
            return []
        items = []
        for offset, caption, tip in entries:
            item = Nautilus.MenuItem(name='TelvoZip::command%d' % offset, label=caption, tip=tip)
            item.connect('activate', self._run, offset, paths)
            items.append(item)
        return items

    def get_background_items(self, *args):
        return []

    def _run(self, item, offset, paths):
        subprocess.Popen([_BRIDGE, str(offset).encode(), b'--'] + paths,
                         stdin=subprocess.DEVNULL, start_new_session=True)
