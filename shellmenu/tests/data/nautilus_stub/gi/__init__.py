# Stand-in for PyGObject: just what a nautilus-python 4.0 menu provider uses.
def require_version(namespace, version):
    pass
