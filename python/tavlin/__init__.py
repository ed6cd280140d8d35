"""Reading TavlinRecorder replay files (.tvr) from Python.

A thin layer over the reader library (libTavlinReplay.so / TavlinReplay.dll)
through ctypes: no compiler, no dependency beyond the standard library
(pandas only for ``.to_dataframe()``).

    import tavlin
    with tavlin.open("match.tvr") as replay:
        print(replay.header.duration, len(replay.msg))
        for record in replay.msg[replay.msg.seek(60_000):]:
            print(record.stamp, record.type, record.payload.hex())

The reader library is found through the environment variable
TAVLIN_REPLAY_LIBRARY (the library file's path), else in the release
layout (this package in python/tavlin/, the library in bin/), else
through the system's own search. A Replay may be read from several threads
and closed from any of them: close() waits for a read in progress, and every
read after it raises ValueError. Reads of one Replay take turns; open one
Replay per thread to read in parallel.

The key is text (str, encoded as UTF-8) or bytes; None or an empty key means
the environment variable TAVLIN_REPLAY_KEY, else the default key text. A
path, folder or key holding a NUL character raises ValueError.
"""

import ctypes
import ctypes.util
import enum
import operator
import os
import sys
import threading
from collections import namedtuple

__all__ = ["open", "Replay", "ReplayList", "ReplayError", "Record", "Header", "Code", "Integrity"]

Record = namedtuple("Record", "stamp type seq payload")
Record.__doc__ = "One record: stamp (ms), type, seq, payload (bytes)."

Header = namedtuple(
    "Header", "static_info_count msg_plus_count msg_count duration saved_at integrity header_size")
Header.__doc__ = ("The header as the file states it (counts are the header's, the lists hold what was "
                  "read), and the whole-file check's finding.")


class Code(enum.IntEnum):
    OK = 0
    INVALID_ARGUMENT = 1
    NO_COMPONENTS = 2
    CANNOT_OPEN = 3
    NOT_A_REPLAY = 4
    DAMAGED = 5
    INTEGRITY = 6
    NO_MEMORY = 7


class Integrity(enum.IntEnum):
    INTACT = 0
    NO_TRAILER = 1
    TRAILER_DAMAGED = 2
    HEADER_ALTERED = 3
    SECTION_MISSING = 4
    SECTION_ALTERED = 5
    SECTION_SWAPPED = 6
    NOT_CHECKED = 7
    CHECK_FAILED = 8


class ReplayError(Exception):
    """An open that failed: .code (a Code) and .message (the reader's text)."""

    def __init__(self, code, message):
        try:
            code = Code(code)
        except ValueError:
            pass
        super().__init__("%s: %s" % (getattr(code, "name", code), message))
        self.code = code
        self.message = message


class _Options(ctypes.Structure):
    _fields_ = [("size", ctypes.c_size_t), ("component_folder", ctypes.c_char_p), ("key", ctypes.c_char_p)]


class _Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("message", ctypes.c_char * 512)]


class _Header(ctypes.Structure):
    _fields_ = [("header_size", ctypes.c_uint32), ("static_info_count", ctypes.c_int32),
                ("msg_plus_count", ctypes.c_int32), ("msg_count", ctypes.c_int32),
                ("duration_ms", ctypes.c_uint32), ("saved_at", ctypes.c_uint32)]


class _Record(ctypes.Structure):
    _fields_ = [("stamp", ctypes.c_uint32), ("type", ctypes.c_uint32), ("seq", ctypes.c_uint32),
                ("size", ctypes.c_uint32), ("payload", ctypes.c_void_p), ("payload_length", ctypes.c_uint32)]


_LIBRARY_NAME = "TavlinReplay.dll" if sys.platform == "win32" else "libTavlinReplay.so"
_library = None
_library_lock = threading.Lock()


def _candidates():
    named = os.environ.get("TAVLIN_REPLAY_LIBRARY")
    if named:
        return [named]
    here = os.path.dirname(os.path.abspath(__file__))
    release = os.path.join(os.path.dirname(os.path.dirname(here)), "bin", _LIBRARY_NAME)
    beside = [path for path in (release, os.path.join(here, _LIBRARY_NAME)) if os.path.isfile(path)]
    return beside or [ctypes.util.find_library("TavlinReplay") or _LIBRARY_NAME]


def _declare(lib):
    handle = ctypes.c_void_p
    signatures = {
        "TavlinReplayVersion": (ctypes.c_char_p, []),
        "TavlinReplayOpen": (handle, [ctypes.c_char_p, ctypes.POINTER(_Options), ctypes.POINTER(_Error)]),
        "TavlinReplayClose": (None, [handle]),
        "TavlinReplayStatus": (ctypes.c_int, [handle, ctypes.POINTER(ctypes.c_char_p)]),
        "TavlinReplayGetHeader": (ctypes.c_int, [handle, ctypes.POINTER(_Header)]),
        "TavlinReplayGetIntegrity": (ctypes.c_int, [handle]),
        "TavlinReplayIntegrityText": (ctypes.c_char_p, [ctypes.c_int]),
        "TavlinReplayCount": (ctypes.c_int32, [handle, ctypes.c_int]),
        "TavlinReplayGetRecord": (ctypes.c_int, [handle, ctypes.c_int, ctypes.c_int32, ctypes.POINTER(_Record)]),
        "TavlinReplaySeek": (ctypes.c_int32, [handle, ctypes.c_int, ctypes.c_uint32]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def _load():
    global _library
    with _library_lock:
        if _library is None:
            errors = []
            for candidate in _candidates():
                try:
                    _library = _declare(ctypes.CDLL(candidate))
                    break
                except (OSError, AttributeError) as error:
                    errors.append("%s: %s" % (candidate, error))
            else:
                raise ReplayError(Code.NO_COMPONENTS, "the reader library %s was not found (set "
                                  "TAVLIN_REPLAY_LIBRARY to its path): %s" % (_LIBRARY_NAME, "; ".join(errors)))
        return _library


def library_version():
    """The reader library's version, "major.minor.patch"."""
    return _load().TavlinReplayVersion().decode("ascii", "replace")


def _no_nul(value, what):
    # The library takes C strings: a NUL would silently cut the text short.
    if b"\0" in value:
        raise ValueError("the %s holds a NUL character" % what)
    return value


def _path_bytes(path, what="path"):
    path = os.fspath(path)
    if not isinstance(path, bytes):
        # The library takes UTF-8 paths everywhere; on POSIX a file name is
        # bytes, so hand over exactly the bytes the file system knows it by.
        path = path.encode("utf-8") if sys.platform == "win32" else os.fsencode(path)
    return _no_nul(path, what)


def _key_bytes(key):
    """The key as the library takes it; None (the environment's key, else
    the default) for None and for an empty key."""
    if key is None:
        return None
    if isinstance(key, str):
        key = key.encode("utf-8")
    elif not isinstance(key, bytes):
        raise TypeError("the key must be str or bytes, not %s" % type(key).__name__)
    return _no_nul(key, "key") or None


def _text(value):
    return value.decode("utf-8", "replace") if value else ""


class ReplayList:
    """One list of a replay: len, indexing (negative too), slicing (a list of
    Records), iteration and seek(ms). Records are copies: they outlive the
    replay."""

    def __init__(self, replay, kind, name):
        self._replay = replay
        self._kind = kind
        self.name = name

    def __len__(self):
        with self._replay._lock:
            return self._replay._lib.TavlinReplayCount(self._replay._open_handle(), self._kind)

    def _read(self, indices):
        """The records at `indices`, copied out one by one; stops with
        ValueError if the replay is closed on the way."""
        replay = self._replay
        get = replay._lib.TavlinReplayGetRecord
        raw = _Record()
        pointer = ctypes.byref(raw)
        kind = self._kind
        string_at = ctypes.string_at
        lock = replay._lock
        for index in indices:
            # Held from reading the handle until the payload is copied: ctypes
            # lets other threads run during each call, and a close between
            # them would free what the record points into.
            with lock:
                if get(replay._open_handle(), kind, index, pointer) != Code.OK:
                    raise IndexError("%s record %d could not be read" % (self.name, index))
                length = raw.payload_length
                record = Record(raw.stamp, raw.type, raw.seq, string_at(raw.payload, length) if length else b"")
            yield record

    def __getitem__(self, index):
        count = len(self)
        if isinstance(index, slice):
            return list(self._read(range(*index.indices(count))))
        index = operator.index(index)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("%s index out of range" % self.name)
        return next(self._read((index,)))

    def __iter__(self):
        return self._read(range(len(self)))

    def seek(self, ms):
        """The index of the first record whose stamp is at or after `ms`;
        len(self) when there is none."""
        ms = operator.index(ms)
        if ms < 0:
            return 0
        if ms > 0xFFFFFFFF:
            return len(self)
        with self._replay._lock:
            return self._replay._lib.TavlinReplaySeek(self._replay._open_handle(), self._kind, ms)

    def to_dataframe(self):
        """The list as a pandas DataFrame with columns stamp, type, seq, payload."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError("ReplayList.to_dataframe needs pandas (pip install pandas, or Debian's "
                              "python3-pandas)") from error
        return pandas.DataFrame(list(self), columns=list(Record._fields))

    def __repr__(self):
        return "<tavlin list %s>" % self.name


class Replay:
    """An open replay file. Use as a context manager, or call close()."""

    def __init__(self, path, key=None, component_folder=None):
        self._lib = _load()
        self._handle = None
        self._lock = threading.RLock()
        options = _Options(ctypes.sizeof(_Options),
                           None if component_folder is None else
                           _path_bytes(os.path.abspath(component_folder), "component folder"),
                           _key_bytes(key))
        error = _Error()
        handle = self._lib.TavlinReplayOpen(_path_bytes(path), ctypes.byref(options), ctypes.byref(error))
        if not handle:
            raise ReplayError(error.code, _text(error.message))
        self._handle = handle
        self.path = os.fspath(path)
        self.static_info = ReplayList(self, 0, "StaticInfo")
        self.msg_plus = ReplayList(self, 1, "MsgPlus")
        self.msg = ReplayList(self, 2, "Msg")
        raw = _Header()
        self._lib.TavlinReplayGetHeader(handle, ctypes.byref(raw))
        self.header = Header(raw.static_info_count, raw.msg_plus_count, raw.msg_count, raw.duration_ms,
                             raw.saved_at, self._integrity(), raw.header_size)
        message = ctypes.c_char_p()
        self.status = Code(self._lib.TavlinReplayStatus(handle, ctypes.byref(message)))
        self.damage = None if self.status == Code.OK else _text(message.value)

    def _integrity(self):
        value = self._lib.TavlinReplayGetIntegrity(self._handle)
        try:
            return Integrity(value)
        except ValueError:
            return value

    def integrity_text(self):
        """The reader library's words for the whole-file check's finding."""
        return _text(self._lib.TavlinReplayIntegrityText(int(self.header.integrity)))

    def _open_handle(self):
        if self._handle is None:
            raise ValueError("the replay is closed")
        return self._handle

    @property
    def closed(self):
        return self._handle is None

    def close(self):
        """Frees the replay; waits for a read in progress on another thread."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                self._lib.TavlinReplayClose(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_handle", None) is not None:
            self.close()

    def __repr__(self):
        return "<tavlin.Replay %r%s>" % (getattr(self, "path", "?"), " closed" if self.closed else "")


def open(path, key=None, component_folder=None):
    """Opens the replay at `path`; raises ReplayError when nothing of it can be
    read. A damaged file opens as far as it goes: see .status and .damage."""
    return Replay(path, key=key, component_folder=component_folder)
