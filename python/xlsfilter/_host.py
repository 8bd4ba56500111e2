"""The host side in Python: the input stream over a file object, the services (C heap, the
compound-file module loader), the text allocator, and one sheet's records."""
import ctypes
import io
import os
import struct

from . import _native as n
from . import errors

_MODULE_FILE = b"marlstor.dll"
# XlsOutRecord: kind (4 bytes, then 4 unwritten), then a cell's column, row and text pointer.
_CELL_HEAD = struct.Struct("i4xiiP")


class _Source:
    """A binary, seekable file object for a path, bytes or a file object. A file object that
    cannot seek is read into memory first: the library reads a workbook more than once."""

    def __init__(self, source):
        self.path = None
        self._owned = None
        if isinstance(source, (bytes, bytearray, memoryview)):
            self.file = io.BytesIO(source)
        elif isinstance(source, (str, os.PathLike)):
            self.path = os.fspath(source)
            self.file = self._owned = open(self.path, "rb")
        elif hasattr(source, "read"):
            seekable = getattr(source, "seekable", None)
            self.file = source if seekable is not None and seekable() else io.BytesIO(
                source.read())
            self.path = getattr(source, "name", None)
            if not isinstance(self.path, str):
                self.path = None
        else:
            raise TypeError(f"not a path, bytes or binary file: {type(source).__name__}")

    def close(self):
        if self._owned is not None:
            self._owned.close()
            self._owned = None


class Host:
    """Everything a context needs from its host, for one workbook. The ctypes callbacks are
    members, so they live as long as the host; one host serves one thread at a time."""

    def __init__(self, source):
        self.source = _Source(source)
        self.failure = None  # an exception raised inside a callback, raised after the call
        self.texts = True  # False: no cell texts are taken (the library then hands none over)
        c = n.libc()
        self._malloc, self._free = c.malloc, c.free
        self._realloc, self._calloc = c.realloc, c.calloc

        self._prepare = n.PREPARE(self._on_prepare)
        self._read = n.READ(self._on_read)
        self._seek = n.SEEK(self._on_seek)
        self._finish = n.FINISH(lambda stream: 1)
        self.stream = n.HostStream(prepare=self._prepare, read=self._read, seek=self._seek,
                                   finish=self._finish)

        self._callbacks = (
            n.LOAD_MODULE(self._on_load_module),
            n.FIND_ENTRY(self._on_find_entry),
            n.UNLOAD_MODULE(lambda services, handle: 1),
            # A zero-byte request still gets a block of its own, so null always means failure.
            n.MEM_ALLOC(lambda mem, size: self._malloc(size or 1)),
            n.MEM_FREE(lambda mem, block: self._free(block)),
            n.MEM_REALLOC(lambda mem, block, size: self._realloc(block, size or 1)),
            n.MEM_ZEROED(lambda mem, count, size: self._calloc(count or 1, size or 1)),
            n.MAP_KEYWORD(lambda services, text: text),
        )
        load, find, unload, alloc, free, realloc, zeroed, keyword = self._callbacks
        self.services = n.HostServices(
            loadModule=load, findModuleEntry=find, unloadModule=unload, memAlloc=alloc,
            memFree=free, memRealloc=realloc, memAllocZeroed=zeroed, mapFormatKeyword=keyword)
        self.text_alloc = n.TEXT_ALLOC(self._on_text_alloc)
        self._decode = n.DECODE_CODE_PAGE(_decode_code_page)

    def options(self, flags):
        return n.XlsOptions(ctypes.sizeof(n.XlsOptions), flags | n.OPTION_UTF8, self._decode,
                            None)

    def close(self):
        self.source.close()

    # -- callbacks: none may raise into the library; a failure is kept for the caller --

    def _on_prepare(self, stream):
        try:
            self.source.file.seek(0)
            return 1
        except Exception as why:  # noqa: BLE001 - kept and raised after the call
            self.failure = self.failure or why
            return 0

    def _on_read(self, stream, buffer, count):
        try:
            view = memoryview((ctypes.c_char * count).from_address(buffer)).cast("B")
            done = 0
            while done < count:  # fewer bytes than asked only at the end
                got = self.source.file.readinto(view[done:])
                if not got:
                    break
                done += got
            return done
        except Exception as why:  # noqa: BLE001
            self.failure = self.failure or why
            return 0

    def _on_seek(self, stream, offset, origin):
        try:
            self.source.file.seek(offset, origin)
            return 1
        except Exception as why:  # noqa: BLE001
            self.failure = self.failure or why
            return 0

    def _on_load_module(self, services, file_name, handle):
        handle[0] = None
        if file_name is None or file_name.lower() != _MODULE_FILE:
            return 0
        try:
            handle[0] = n.compound_module()._handle
            return 1
        except errors.LibraryNotFound as why:
            # Raised as the library's refusal, with what was tried in place of its text.
            self.failure = self.failure or errors.ModuleNotLoaded(
                str(why), code=errors.STATUS_NAMES.index("ModuleNotLoaded"),
                path=self.source.path)
            return 0

    def _on_find_entry(self, services, handle, entry_name):
        try:
            module = n.compound_module()
            if handle != module._handle or entry_name is None:
                return None
            return ctypes.cast(getattr(module, entry_name.decode("ascii")), ctypes.c_void_p).value
        except (AttributeError, UnicodeDecodeError, errors.LibraryNotFound):
            return None

    def _on_text_alloc(self, context, kind, size_or_data, reserved):
        # Kind 0: a text of `size` bytes, freed once its record is read. Kind 3: a cell's fill,
        # which the reader does not show, so no shading handle is kept.
        if kind == 0:
            return self._malloc(size_or_data or 1) if self.texts else None
        return None

    # -- the calls --

    def check(self):
        """Raises what a callback met (an OSError of the file, a module not found)."""
        if self.failure is not None:
            failure, self.failure = self.failure, None
            raise failure

    def refusal(self, status):
        self.check()
        return errors.error_for(status.code, n.status_text(status.code), status.offset,
                                self.source.path)

    def list_sheets(self):
        lib = n.library()
        found = []

        def visit(context, info_address):
            info = n.XlsSheetInfo.from_address(info_address)
            name = ctypes.string_at(info.name, info.nameLength).decode("utf-8", "replace")
            found.append((info.index, name, info.type, info.generation, info.visibility,
                          info.offset, info.flags))
            return 0

        visitor = n.SHEET_VISITOR(visit)
        options = self.options(0)
        status = n.XlsStatus()
        count = lib.xlsListSheets(ctypes.byref(self.stream), ctypes.byref(self.services),
                                  ctypes.byref(options), visitor, None, ctypes.byref(status))
        if count < 0:
            raise self.refusal(status)
        self.check()
        return found

    def open(self, offset, flags):
        """A context for the sheet at `offset`, or None for a worksheet with no content."""
        options = self.options(flags)
        status = n.XlsStatus()
        context = n.library().xlsOpen(ctypes.byref(self.stream), offset, None,
                                      ctypes.byref(self.services), self.text_alloc,
                                      ctypes.byref(options), ctypes.byref(status))
        if context:
            return context
        if status.code == errors.STATUS_NAMES.index("EmptyWorksheet"):
            self.check()
            return None  # shown as an empty sheet, as the viewer shows it
        raise self.refusal(status)

    def cells(self, context, values):
        """(row, column, text, value) of every cell, 1-based, in file order; value is the
        XlsCellValue (reused) when values are asked for, else None."""
        lib = n.library()
        process, cell_value, free, string_at = lib.xlsProcess, lib.xlsCellValue, self._free, \
            ctypes.string_at
        record = n.XlsOutRecord()
        record_ref = ctypes.byref(record)
        # The kind, and a cell's column, row and text, in one read of the record's bytes.
        head = _CELL_HEAD.unpack_from
        value = n.XlsCellValue(size=ctypes.sizeof(n.XlsCellValue))
        value_ref = ctypes.byref(value) if values else None
        try:
            while process(context, record_ref) == 0:
                kind, column, row, address = head(record)
                if kind == n.KIND_CELL:
                    text = None
                    if address:
                        text = string_at(address).decode("utf-8", "replace")
                        free(address)
                    if value_ref is not None and cell_value(context, value_ref) != 0:
                        raise errors.XlsfilterError("the library gave no value for a cell")
                    yield row, column, text, value
                elif kind == n.KIND_OBJECT:
                    free(record.payload.object.text)  # from memAlloc, ours to free
                if self.failure is not None:
                    self.check()
        finally:
            lib.xlsTheEnd(context)


def _decode_code_page(context, code_page, text, length, out, capacity):
    """Double-byte code pages through Python's codecs; a character that does not decode
    becomes U+FFFD, as the library shows it."""
    try:
        data = ctypes.string_at(text, length).decode(f"cp{code_page}", "replace")
        encoded = data.encode("utf-8")
        if len(encoded) > capacity:
            return -1
        ctypes.memmove(out, encoded, len(encoded))
        return len(encoded)
    except (LookupError, ValueError):
        return -1

