"""The C library as ctypes sees it: the public structures, the entry points, and where the
filter library and the compound-file module are found."""
import ctypes
import os
import sysconfig
import threading

from . import errors

LIBRARY_SETTING = "XLSFILTER_LIBRARY"
MODULE_SETTING = "XLS_CFB_MODULE"
_LIBRARY_NAMES = ("libxlsfilter.so", "libxlsfilter.so.0")
_MODULE_NAME = "libxlscfb.so"
_HERE = os.path.dirname(os.path.abspath(__file__))

# ---- Host tables -------------------------------------------------------------------------

PREPARE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)
READ = ctypes.CFUNCTYPE(ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32)
SEEK = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_int32)
FINISH = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p)

LOAD_MODULE = ctypes.CFUNCTYPE(
    ctypes.c_int32, ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p)
)
FIND_ENTRY = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_char_p)
UNLOAD_MODULE = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)
MEM_ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
MEM_FREE = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p)
MEM_REALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
MEM_ZEROED = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
# The keyword comes back unchanged: returning the argument's own address needs c_void_p here.
MAP_KEYWORD = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p)
TEXT_ALLOC = ctypes.CFUNCTYPE(
    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_size_t, ctypes.c_int32
)
DECODE_CODE_PAGE = ctypes.CFUNCTYPE(
    ctypes.c_int32,
    ctypes.c_void_p,
    ctypes.c_uint32,
    ctypes.c_void_p,
    ctypes.c_uint32,
    ctypes.c_void_p,
    ctypes.c_uint32,
)
SHEET_VISITOR = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.c_void_p)


class HostStream(ctypes.Structure):
    _fields_ = [
        ("unused0", ctypes.c_void_p * 8),
        ("prepare", PREPARE),
        ("read", READ),
        ("unused10", ctypes.c_void_p),
        ("seek", SEEK),
        ("unused12", ctypes.c_void_p),
        ("finish", FINISH),
    ]


class HostServices(ctypes.Structure):
    _fields_ = [
        ("unused0", ctypes.c_void_p * 3),
        ("loadModule", LOAD_MODULE),
        ("findModuleEntry", FIND_ENTRY),
        ("unloadModule", UNLOAD_MODULE),
        ("unused6", ctypes.c_void_p * 25),
        ("memoryContext", ctypes.c_void_p),
        ("memAlloc", MEM_ALLOC),
        ("memFree", MEM_FREE),
        ("memRealloc", MEM_REALLOC),
        ("memAllocZeroed", MEM_ZEROED),
        ("unused36", ctypes.c_void_p * 13),
        ("mapFormatKeyword", MAP_KEYWORD),
    ]


# ---- Records ----------------------------------------------------------------------------


class XlsFontAttr(ctypes.Structure):
    _fields_ = [
        ("present", ctypes.c_int32),
        ("faceName", ctypes.c_char * 32),
        ("pointSize", ctypes.c_int32),
        ("bold", ctypes.c_uint8),
        ("italic", ctypes.c_uint8),
        ("underline", ctypes.c_uint8),
        ("strikeout", ctypes.c_uint8),
        ("charset", ctypes.c_uint8),
        ("family", ctypes.c_uint8),
    ]


class XlsCellAttr(ctypes.Structure):
    _fields_ = [
        ("alignment", ctypes.c_uint8),
        ("backgroundColour", ctypes.c_int32),
        ("textColour", ctypes.c_int32),
        ("hasBorder", ctypes.c_int32),
        ("leftBorderStyle", ctypes.c_uint8),
        ("leftBorderColour", ctypes.c_int32),
        ("topBorderStyle", ctypes.c_uint8),
        ("topBorderColour", ctypes.c_int32),
        ("rightBorderStyle", ctypes.c_uint8),
        ("rightBorderColour", ctypes.c_int32),
        ("bottomBorderStyle", ctypes.c_uint8),
        ("bottomBorderColour", ctypes.c_int32),
        ("font", XlsFontAttr),
    ]


class XlsDocumentRecord(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in (
        "documentClass", "rowCount", "columnCount", "printHeadings", "printGridlines",
        "defaultColumnWidth", "defaultRowHeight", "leftMargin", "rightMargin", "topMargin",
        "bottomMargin", "reserved")] + [
        ("defaultFont", XlsFontAttr),
        ("columnBackground", ctypes.c_int32),
        ("unwritten", ctypes.c_uint8 * 16),
        ("isBiff8", ctypes.c_int32),
    ]


class XlsCellRecord(ctypes.Structure):
    _fields_ = [
        ("column", ctypes.c_int32),
        ("row", ctypes.c_int32),
        ("text", ctypes.c_void_p),
        ("attr", XlsCellAttr),
        ("shadingHandle", ctypes.c_void_p),
    ]


class XlsObjectRecord(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in (
        "objectClass", "leftColumn", "topRow", "rightColumn", "bottomRow", "leftOffset",
        "topOffset", "rightOffset", "bottomOffset")] + [
        ("text", ctypes.c_void_p),
        ("attr", XlsCellAttr),
    ]


class XlsHyperlinkRecord(ctypes.Structure):
    _fields_ = [(name, ctypes.c_int32) for name in (
        "firstRow", "lastRow", "firstColumn", "lastColumn", "linkType")] + [
        ("target", ctypes.c_void_p),
        ("location", ctypes.c_void_p),
        ("description", ctypes.c_void_p),
    ]


class XlsOutPayload(ctypes.Union):
    _fields_ = [
        ("document", XlsDocumentRecord),
        ("cell", XlsCellRecord),
        ("object", XlsObjectRecord),
        ("hyperlink", XlsHyperlinkRecord),
    ]


class XlsOutRecord(ctypes.Structure):
    _fields_ = [
        ("kind", ctypes.c_int32),
        ("unwritten", ctypes.c_uint8 * 4),
        ("payload", XlsOutPayload),
    ]


KIND_CELL = 15
KIND_OBJECT = 17
KIND_HYPERLINK = 20

# ---- The extended interface -------------------------------------------------------------

OPTION_UTF8 = 0x1
OPTION_FULL_VALUES = 0x2


class XlsOptions(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
        ("decodeCodePage", DECODE_CODE_PAGE),
        ("decodeContext", ctypes.c_void_p),
    ]


class XlsStatus(ctypes.Structure):
    _fields_ = [
        ("code", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
        ("offset", ctypes.c_uint64),
    ]


class XlsSheetInfo(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("index", ctypes.c_uint32),
        ("name", ctypes.c_void_p),
        ("nameLength", ctypes.c_uint32),
        ("type", ctypes.c_int32),
        ("generation", ctypes.c_int32),
        ("visibility", ctypes.c_int32),
        ("offset", ctypes.c_uint32),
        ("flags", ctypes.c_uint32),
    ]


VALUE_BLANK, VALUE_NUMBER, VALUE_TEXT, VALUE_BOOLEAN, VALUE_ERROR = range(5)
VALUE_FORMULA = 0x1
VALUE_DATE = 0x2
VALUE_TIME = 0x4
VALUE_DATE1904 = 0x8


class XlsCellValue(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_uint32),
        ("type", ctypes.c_int32),
        ("flags", ctypes.c_uint32),
        ("code", ctypes.c_int32),
        ("number", ctypes.c_double),
        ("errorText", ctypes.c_char * 8),
    ]


# ---- Loading ------------------------------------------------------------------------------

_lock = threading.Lock()
_loaded = {}


def _candidates(setting, names, *folders):
    """Where a library may lie: the setting's path alone when it is set, else each folder in
    turn, then the bare names for the system's library path."""
    explicit = os.environ.get(setting)
    if explicit:
        return [explicit]
    found = [os.path.join(folder, name) for folder in folders for name in names]
    return found + list(names)


def _load(key, setting, names, folders, what):
    """The library, as a PyDLL: its calls keep the GIL. Each call is short, and the host's
    callbacks run inside them; had the call let the GIL go, each callback would wait to take
    it back while another thread runs (a dask worker's event loop), for up to the switch
    interval each time."""
    with _lock:
        if key in _loaded:
            return _loaded[key]
        tried = []
        for path in _candidates(setting, names, *folders):
            if os.sep in path and not os.path.exists(path):
                tried.append(path)
                continue
            try:
                lib = ctypes.PyDLL(path, mode=os.RTLD_NOW | os.RTLD_LOCAL)
            except OSError as why:
                tried.append(f"{path} ({why})")
                continue
            _loaded[key] = lib
            return lib
        raise errors.LibraryNotFound(
            f"cannot load {what}: tried {', '.join(tried)}; set {setting} to its path"
        )


def library():
    """The filter library, loaded once per process with its entry points declared."""
    if "filter" in _loaded:
        return _loaded["filter"]
    lib = _load("filter-raw", LIBRARY_SETTING, _LIBRARY_NAMES, _package_folders(),
                "the filter library")
    vp = ctypes.c_void_p
    lib.xlsOpen.restype = vp
    lib.xlsOpen.argtypes = [vp, ctypes.c_uint32, vp, vp, TEXT_ALLOC, vp, vp]
    lib.xlsProcess.restype = ctypes.c_int32
    lib.xlsProcess.argtypes = [vp, vp]
    lib.xlsTheEnd.restype = ctypes.c_int32
    lib.xlsTheEnd.argtypes = [vp]
    lib.xlsCellValue.restype = ctypes.c_int32
    lib.xlsCellValue.argtypes = [vp, vp]
    lib.xlsStatusText.restype = ctypes.c_char_p
    lib.xlsStatusText.argtypes = [ctypes.c_int32]
    lib.xlsListSheets.restype = ctypes.c_int32
    lib.xlsListSheets.argtypes = [vp, vp, vp, SHEET_VISITOR, vp, vp]
    with _lock:
        _loaded["filter"] = lib
    return lib


def compound_module():
    """The compound-file module: the setting, else beside the filter library, beside the
    package, then the system's library path."""
    beside = os.path.dirname(library_path())
    return _load("module", MODULE_SETTING, (_MODULE_NAME,), (beside,) + _package_folders(),
                 "the compound-file module")


def _package_folders():
    """Beside the package, and the library folder of the prefix it was installed into
    (PREFIX/lib/python3/dist-packages/xlsfilter: PREFIX/lib, or its multiarch folder)."""
    up = os.path.dirname(_HERE)
    lib = os.path.dirname(os.path.dirname(up))
    multiarch = sysconfig.get_config_var("MULTIARCH")
    return (_HERE, up, lib) + ((os.path.join(lib, multiarch),) if multiarch else ())


def library_path():
    lib = library()
    info = _dl_info(lib)
    return info or lib._name


def _dl_info(lib):
    """The file the dynamic loader took the library from (a bare name resolves through the
    system's path)."""
    class DlInfo(ctypes.Structure):
        _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p),
                    ("sname", ctypes.c_char_p), ("saddr", ctypes.c_void_p)]
    info = DlInfo()
    dladdr = libc().dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    address = ctypes.cast(lib.xlsOpen, ctypes.c_void_p).value
    if dladdr(address, ctypes.byref(info)) and info.fname:
        return os.fsdecode(info.fname)
    return None


def libc():
    if "c" not in _loaded:
        lib = ctypes.PyDLL(None)  # called from inside the callbacks: keeps the GIL too
        for name in ("malloc", "calloc"):
            getattr(lib, name).restype = ctypes.c_void_p
        lib.malloc.argtypes = [ctypes.c_size_t]
        lib.calloc.argtypes = [ctypes.c_size_t, ctypes.c_size_t]
        lib.realloc.restype = ctypes.c_void_p
        lib.realloc.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        lib.free.restype = None
        lib.free.argtypes = [ctypes.c_void_p]
        with _lock:
            _loaded["c"] = lib
    return _loaded["c"]


def status_text(code):
    return library().xlsStatusText(code).decode("utf-8", "replace")
