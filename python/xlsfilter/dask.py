"""Many workbooks as one dask DataFrame, one partition per file, read where dask runs its
tasks: the threads of this process, or the workers of a distributed cluster (a
`distributed.Client` made before the call is used, as dask always does).

    from distributed import Client
    import xlsfilter.dask
    client = Client("tcp://scheduler:8786")   # every worker has the package and the library
    frame, refusals = xlsfilter.dask.read_many(paths, "Summary")

A file the reader refuses (not a workbook, encrypted, damaged, no such sheet, unreadable)
gives an empty partition and a row of `refusals`; it never fails the job.
"""
import os

import dask
import dask.dataframe as dd
import numpy
import pandas

import xlsfilter

REFUSAL_COLUMNS = ["partition", "path", "error", "status", "code", "reason"]


def read_part(path, sheet=None, header=0, values=True, path_column=None):
    """One file as read_frame reads it, or its refusal: (frame or None, refusal or None).
    The function each partition runs; a PySpark or other engine's task may call it alike."""
    try:
        frame = xlsfilter.read_frame(path, sheet, header=header, values=values)
    except (xlsfilter.XlsfilterError, OSError) as why:
        return None, {
            "path": path,
            "error": type(why).__name__,
            "status": getattr(why, "status", None),
            "code": getattr(why, "code", None),
            "reason": str(why),
        }
    if path_column is not None:
        frame.insert(0, path_column, path)
    return frame, None


def _describe(part):
    """What the client needs to know of a partition read on a worker: its columns, their
    dtypes, and the refusal. The frame itself stays where it was read."""
    frame, refusal = part
    if frame is None:
        return None, refusal
    return [(name, frame[name].dtype) for name in frame.columns], None


def _conform(part, meta):
    """The partition with every column of the whole frame, in its order and dtype."""
    frame, _ = part
    if frame is None:
        return meta
    columns = {}
    for name, dtype in meta.dtypes.items():
        if name in frame.columns:
            column = frame[name]
            columns[name] = column if column.dtype == dtype else column.astype(dtype)
        else:
            columns[name] = numpy.full(len(frame), numpy.nan if dtype == "float64" else None,
                                       dtype=dtype)
    return pandas.DataFrame(columns, index=frame.index, columns=meta.columns)


def _meta(descriptions):
    """An empty frame with the columns of every file in order of first appearance. A column
    keeps its dtype when every file has it with that dtype (float64 also when some lack it:
    NaN fills their rows); else it is object."""
    order, dtypes, seen_in = [], {}, {}
    readable = [d for d, _ in descriptions if d is not None]
    for columns in readable:
        for name, dtype in columns:
            if name not in dtypes:
                order.append(name)
                dtypes[name] = set()
                seen_in[name] = 0
            dtypes[name].add(dtype)
            seen_in[name] += 1
    chosen = {}
    for name in order:
        kinds = dtypes[name]
        only = next(iter(kinds)) if len(kinds) == 1 else None
        if only is not None and (seen_in[name] == len(readable) or only == "float64"):
            chosen[name] = only
        else:
            chosen[name] = object
    return pandas.DataFrame({name: pandas.Series(dtype=chosen[name]) for name in order})


def read_many(paths, sheet=None, header=0, values=True, path_column=None):
    """The sheet `sheet` (as for rows: None for the first visible worksheet, a 1-based index or
    a name) of every file in `paths` as one dask DataFrame, partition i holding file i, and a
    pandas DataFrame of the refused files (partition, path, error, status, code, reason).

    The files are read once, on the workers, and kept there (dask.persist): the client learns
    only each file's columns and refusal, to give the frame the columns of all files in order
    of first appearance. `path_column`: the name of a first column holding each row's file."""
    paths = [os.fspath(p) for p in paths]
    parts = [dask.delayed(read_part, pure=True)(p, sheet, header, values, path_column)
             for p in paths]
    parts = dask.persist(*parts)
    descriptions = dask.compute(*[dask.delayed(_describe, pure=True)(p) for p in parts])
    meta = _meta(descriptions)
    refusals = pandas.DataFrame(
        [dict(partition=k, **refusal) for k, (_d, refusal) in enumerate(descriptions)
         if refusal is not None],
        columns=REFUSAL_COLUMNS)
    # One task holds the empty frame that every partition is conformed to: passed by value,
    # it would be serialised into each task of the graph.
    shared_meta = dask.delayed(meta, pure=True)
    frames = [dask.delayed(_conform, pure=True)(p, shared_meta) for p in parts]
    if not frames:
        return dd.from_pandas(meta, npartitions=1), refusals
    return dd.from_delayed(frames, meta=meta, verify_meta=False), refusals
