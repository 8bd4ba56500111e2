"""Exceptions of the reader, one per kind of refusal, and the value of an error cell."""


class XlsfilterError(Exception):
    """A workbook or sheet the library refused. `code` is the library's status code (None for
    refusals of the Python side), `status` its name, `offset` where in the workbook stream the
    fault was found (0 when not known), `path` the file when one was given. The message is the
    library's one-line text for the code."""

    def __init__(self, message, code=None, offset=0, path=None):
        super().__init__(message)
        self.code = code
        self.offset = offset
        self.path = path

    def __reduce__(self):  # keeps the code and the place across processes (dask workers)
        return (type(self), (str(self), self.code, self.offset, self.path))

    @property
    def status(self):
        return STATUS_NAMES[self.code] if self.code is not None and 0 <= self.code < len(
            STATUS_NAMES) else None


class BadArgument(XlsfilterError):
    pass


class UnsupportedOption(XlsfilterError):
    pass


class NoMemory(XlsfilterError, MemoryError):
    pass


class StreamFailed(XlsfilterError, OSError):
    """The input could not be prepared, read or positioned."""


class ModuleNotLoaded(XlsfilterError, OSError):
    """The compound-file module could not be loaded, or lacks its entry point."""


class UnsupportedPlatform(XlsfilterError):
    pass


class NotAWorkbook(XlsfilterError, ValueError):
    """Empty, text, a ZIP archive (an XML workbook), a workspace, or no sheets at all."""


class Encrypted(XlsfilterError):
    pass


class Damaged(XlsfilterError, ValueError):
    pass


class UnsupportedGeneration(XlsfilterError, ValueError):
    pass


class NotAWorksheet(XlsfilterError):
    """A chart, module or other sheet, or the workbook globals: not converted."""


class NoSuchSheet(XlsfilterError, LookupError):
    """The sheet asked for is not in the workbook (no such name, or an index out of range)."""


class LibraryNotFound(XlsfilterError, OSError):
    """libxlsfilter.so or libxlscfb.so could not be loaded."""


STATUS_NAMES = (
    "Ok", "BadArgument", "UnsupportedOption", "NoMemory", "StreamNotReady", "StreamReadFailed",
    "StreamSeekFailed", "ModuleNotLoaded", "ModuleEntryMissing", "UnsupportedPlatform",
    "EmptyFile", "EmptyStream", "NotAWorkbook", "StreamNotAWorkbook", "ZipArchive", "TextFile",
    "Workspace", "GlobalsWithoutSheets", "Encrypted", "EncryptedXor", "EncryptedRc4",
    "EncryptedCryptoApi", "EncryptedPackage", "CompoundDamaged", "NoWorkbookStream",
    "NoSheetAtOffset", "OffsetPastEnd", "TruncatedRecord", "OversizedRecord",
    "BadSharedStrings", "DamagedTable", "UnsupportedGeneration", "NotAWorksheet",
    "GlobalsNotASheet", "EmptyWorksheet", "NoSheets",
)

# Status code ranges as the header groups them; the status values never change.
_CLASS_BY_CODE = (
    [XlsfilterError, BadArgument, UnsupportedOption, NoMemory]
    + [StreamFailed] * 3
    + [ModuleNotLoaded] * 2
    + [UnsupportedPlatform]
    + [NotAWorkbook] * 8
    + [Encrypted] * 5
    + [Damaged] * 8
    + [UnsupportedGeneration, NotAWorksheet, NotAWorksheet, XlsfilterError, NotAWorkbook]
)
assert len(_CLASS_BY_CODE) == len(STATUS_NAMES)


def error_for(code, message, offset=0, path=None):
    """The exception for a status code (codes a newer library adds give the base class)."""
    cls = _CLASS_BY_CODE[code] if 0 <= code < len(_CLASS_BY_CODE) else XlsfilterError
    return cls(message, code=code, offset=offset, path=path)


class XlsError:
    """The value of an error cell: `code` as stored (0x07 for #DIV/0!) and its `text`. Equal to
    another of the same code; str() gives the text."""

    __slots__ = ("code", "text")

    def __init__(self, code, text):
        self.code = code
        self.text = text

    def __eq__(self, other):
        return isinstance(other, XlsError) and other.code == self.code

    def __hash__(self):
        return hash(("XlsError", self.code))

    def __str__(self):
        return self.text

    def __repr__(self):
        return f"XlsError({self.code:#04x}, {self.text!r})"

    def __reduce__(self):
        return (XlsError, (self.code, self.text))
