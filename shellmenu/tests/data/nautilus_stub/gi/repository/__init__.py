# GObject and Nautilus 4.0 as far as menu providers see them.
import types


class _GObject:
    pass


class _MenuProvider:
    pass


class _MenuItem:
    def __init__(self, name=None, label=None, tip=None, icon=None):
        self.name, self.label, self.tip = name, label, tip
        self._handlers = []

    def connect(self, signal, callback, *data):
        assert signal == 'activate'
        self._handlers.append((callback, data))

    def activate(self):
        for callback, data in self._handlers:
            callback(self, *data)


GObject = types.SimpleNamespace(GObject=_GObject)
Nautilus = types.SimpleNamespace(MenuProvider=_MenuProvider, MenuItem=_MenuItem)
