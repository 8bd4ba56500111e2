"""xlsfilter.dask.read_many: many files as one dask DataFrame, refusals in a side table, on
this process's threads and on a cluster of worker processes."""
import os
import tempfile
import unittest

import xlsfilter
from fixtures import Sheet
from test_corpus import CORPUS, HAVE_CORPUS, NO_CORPUS, corpus_files

try:
    import dask
    import distributed

    import xlsfilter.dask
except ImportError:
    dask = None

NO_DASK = "dask is not installed (Debian: python3-dask, python3-distributed, python3-pandas)"


@unittest.skipIf(dask is None, NO_DASK)
class ReadMany(unittest.TestCase):
    def test_files_of_different_columns_and_refusals(self):
        with tempfile.TemporaryDirectory(prefix="xlsfilter-dask-") as folder:
            files = {
                "a.xls": Sheet().label(1, 1, "name").label(1, 2, "n").label(2, 1, "x")
                .number(2, 2, 1).number(3, 2, 2.5).bytes(),
                "b.xls": Sheet().label(1, 1, "name").label(1, 2, "extra").label(2, 1, "y")
                .boolean(2, 2, True).bytes(),
                "text.xls": b"<html></html>",
            }
            paths = []
            for name, data in files.items():
                paths.append(os.path.join(folder, name))
                with open(paths[-1], "wb") as f:
                    f.write(data)
            paths.append(os.path.join(folder, "missing.xls"))
            frame, refusals = xlsfilter.dask.read_many(paths, path_column="file")
            self.assertEqual(frame.npartitions, 4)
            self.assertEqual(list(frame.columns), ["file", "name", "n", "extra"])
            self.assertEqual(str(frame.dtypes["n"]), "float64")
            parts = dask.compute(*frame.to_delayed())
            self.assertEqual(parts[0]["n"].tolist(), [1.0, 2.5])
            self.assertEqual(parts[1]["extra"].tolist(), [True])
            self.assertEqual((len(parts[2]), len(parts[3])), (0, 0))
            self.assertEqual(frame["name"].compute().tolist(), ["x", None, "y"])
            self.assertEqual(refusals[["partition", "error", "status"]].values.tolist(),
                             [[2, "NotAWorkbook", "TextFile"],
                              [3, "FileNotFoundError", None]])
            self.assertEqual(refusals["reason"][0],
                             "not a binary workbook: the file is text (HTML or XML?)")

    @unittest.skipUnless(HAVE_CORPUS, NO_CORPUS)
    def test_the_corpus_on_a_cluster_of_worker_processes(self):
        paths = corpus_files()
        with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                      dashboard_address=None) as cluster, \
                distributed.Client(cluster):
            frame, refusals = xlsfilter.dask.read_many(paths, header=None)
            parts = dask.compute(*frame.to_delayed())
        self.assertEqual(len(parts), len(paths))
        refused = dict(zip(refusals["partition"], refusals["error"]))
        for k, path in enumerate(paths):
            where = os.path.relpath(path, CORPUS)
            try:
                expected = xlsfilter.read_frame(path, header=None)
            except xlsfilter.XlsfilterError as why:
                self.assertEqual(refused.get(k), type(why).__name__, where)
                self.assertEqual(len(parts[k]), 0, where)
                continue
            self.assertNotIn(k, refused, where)
            # The cells that hold something, by row and column: the partition has the columns
            # of every file, empty past this file's own.
            self.assertEqual(len(parts[k]), len(expected), where)
            got, cells = parts[k].stack(), expected.stack()
            self.assertEqual(list(got.index), list(cells.index), where)
            self.assertEqual(got.tolist(), cells.tolist(), where)
        self.assertGreater(len(refusals), 0)
        self.assertLess(len(refusals), len(paths) / 4)


if __name__ == "__main__":
    unittest.main()
