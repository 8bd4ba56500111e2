// Running one sheet and writing it in a format.
#include "render.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "model.h"
#include "output.h"

namespace xlsview {

namespace {

struct FormatName {
  const char* name;
  Format format;
  const char* extension;
};
constexpr FormatName kFormats[] = {
    {"text", Format::text, "txt"},
    {"csv", Format::csv, "csv"},
    {"tsv", Format::tsv, "tsv"},
    {"json", Format::json, "json"},
    {"jsonl", Format::jsonl, "jsonl"},
    {"html", Format::html, "html"},
    {"records", Format::records, "records.txt"},
};

}  // namespace

bool parseFormat(const std::string& name, Format& format) {
  for (const FormatName& f : kFormats) {
    if (name == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

const char* formatExtension(Format format) {
  for (const FormatName& f : kFormats) {
    if (f.format == format) return f.extension;
  }
  return "txt";
}

namespace {

// CSV and TSV written as the sheet streams: each row as soon as it is complete, once the
// width of the used range is certain. The used range ends at the last row and column holding a
// text; every row is padded to its width. The width is certain when the columns seen so far
// reach the largest column any later cell record could fill (from the census of the sheet's
// records); until then completed rows are held back, and rows without text only counted.
// Output is byte for byte what writeDelimited writes from the whole sheet.
class DelimitedStream : public xls::host::RecordVisitor {
 public:
  DelimitedStream(char separator, const std::vector<uint16_t>& bound,
                  xls::host::TextDecoder& decoder, const Emit& emit)
      : separator_(separator), bound_(bound), decoder_(decoder), emit_(emit) {}

  long cells = 0;
  bool disordered = false;  // a cell went back to an earlier row after rows were written

  bool visit(const XlsOutRecord& record) override {
    if (record.kind != kindCell) return true;
    ++cells;
    const XlsCellRecord& cell = record.payload.cell;
    if (cell.row != row_) {
      if (cell.row < row_ && written_ > 0) disordered = true;
      finishRow();
      row_ = cell.row;
    }
    Field f;
    f.column = cell.column;
    f.offset = static_cast<uint32_t>(rowText_.size());
    if (cell.text != nullptr) decoder_.append(rowText_, cell.text);
    f.length = static_cast<uint32_t>(rowText_.size() - f.offset);
    if (f.length > 0) {
      rowHasText_ = true;
      if (cell.column > columns_) columns_ = cell.column;
    }
    fields_.push_back(f);
    return true;
  }

  // After the run: the rows still held, then the rest of the output.
  void finish() {
    finishRow();
    if (!settled_) settle();
    flush();
  }

 private:
  struct Field {
    int column;
    uint32_t offset;
    uint32_t length;
  };
  struct HeldRow {
    int row;
    size_t fieldsFrom, fieldsTo;  // in heldFields_
  };

  void finishRow() {
    if (row_ == 0 && fields_.empty()) return;
    if (rowHasText_) {
      // A later cell at the same position wins.
      std::stable_sort(fields_.begin(), fields_.end(),
                       [](const Field& a, const Field& b) { return a.column < b.column; });
      size_t kept = 0;
      for (size_t k = 0; k < fields_.size(); ++k) {
        if (k + 1 < fields_.size() && fields_[k + 1].column == fields_[k].column) continue;
        if (fields_[k].length > 0 && fields_[k].column >= 1) fields_[kept++] = fields_[k];
      }
      fields_.resize(kept);
      if (settled_) {
        writeRow(row_, fields_.data(), fields_.size(), rowText_);
      } else {
        HeldRow held{row_, heldFields_.size(), 0};
        for (Field f : fields_) {
          f.offset += static_cast<uint32_t>(heldText_.size());
          heldFields_.push_back(f);
        }
        heldText_ += rowText_;
        held.fieldsTo = heldFields_.size();
        held_.push_back(held);
      }
    }
    fields_.clear();
    rowText_.clear();
    rowHasText_ = false;
    // Every later cell lies in a later row: the width is certain once no later record can
    // reach past the columns already seen.
    if (!settled_ && row_ >= 0 && static_cast<size_t>(row_) + 1 < bound_.size() &&
        bound_[static_cast<size_t>(row_) + 1] <= columns_) {
      settle();
    }
  }

  void settle() {
    settled_ = true;
    emptyRow_.assign(static_cast<size_t>(std::max(0, columns_ - 1)), separator_);
    emptyRow_ += "\r\n";
    for (const HeldRow& h : held_) {
      writeRow(h.row, heldFields_.data() + h.fieldsFrom, h.fieldsTo - h.fieldsFrom, heldText_);
    }
    held_.clear();
    heldFields_.clear();
    heldText_.clear();
    heldText_.shrink_to_fit();
  }

  void writeRow(int row, const Field* fields, size_t count, const std::string& text) {
    if (columns_ == 0) return;
    for (; next_ < row; ++next_) out_ += emptyRow_;
    next_ = row + 1;
    ++written_;
    int column = 1;
    for (size_t k = 0; k < count; ++k) {
      const Field& f = fields[k];
      if (f.column > columns_) break;
      for (; column < f.column; ++column) out_ += separator_;
      const std::string_view t(text.data() + f.offset, f.length);
      bool quote = false;
      for (const char ch : t) {
        if (ch == separator_ || ch == '"' || ch == '\r' || ch == '\n') {
          quote = true;
          break;
        }
      }
      if (quote) {
        out_ += '"';
        for (const char ch : t) {
          if (ch == '"') out_ += '"';
          out_ += ch;
        }
        out_ += '"';
      } else {
        out_ += t;
      }
    }
    for (; column < columns_; ++column) out_ += separator_;
    out_ += "\r\n";
    if (out_.size() >= 64 * 1024) flush();
  }

  void flush() {
    if (out_.empty()) return;
    emit_(out_);
    out_.clear();
  }

  const char separator_;
  const std::vector<uint16_t>& bound_;
  xls::host::TextDecoder& decoder_;
  const Emit& emit_;
  int row_ = 0;  // the row being gathered
  std::vector<Field> fields_;
  std::string rowText_;
  bool rowHasText_ = false;
  int columns_ = 0;  // the last column with text so far
  bool settled_ = false;
  std::vector<HeldRow> held_;
  std::vector<Field> heldFields_;
  std::string heldText_;
  std::string emptyRow_;
  int next_ = 1;  // the next row to write
  long written_ = 0;
  std::string out_;
};

}  // namespace

SheetOutcome renderSheet(const xls::host::Workbook& book, const xls::host::SheetInfo& sheet,
                         const RenderOptions& o, const Emit& emit) {
  SheetOutcome outcome;
  xls::host::TextDecoder decoder(xls::host::displayCodePage(book));
  if (o.format == Format::csv || o.format == Format::tsv) {
    SheetCensus census = takeCensus(book, sheet, true);
    if (census.rowsInOrder) {
      DelimitedStream writer(o.format == Format::csv ? ',' : '\t', census.columnBound, decoder,
                             emit);
      outcome.run = book.visit(sheet, writer);
      outcome.cells = writer.cells;
      if (outcome.run.problem != xls::host::Problem::none) return outcome;
      writer.finish();
      if (writer.disordered) {
        outcome.warnings.push_back(
            "the sheet's cells went back to an earlier row; the CSV rows are out of order");
      }
      if (!outcome.run.empty) {
        for (std::string& w : lossWarnings(census, outcome.cells)) {
          outcome.warnings.push_back(std::move(w));
        }
      }
      return outcome;
    }
    // Rows out of order: gathered whole below.
  }
  const bool streaming = o.format == Format::records || o.format == Format::jsonl;
  SheetModel model;
  model.decoder = &decoder;
  std::string line;
  outcome.run = book.run(sheet, [&](const xls::host::Record& r) {
    if (r.kind == kindCell) ++outcome.cells;
    if (!streaming) {
      model.add(r);
      return true;
    }
    line = o.format == Format::records ? recordLine(r, &decoder)
                                       : recordJson(r, sheet.index, &decoder);
    line += '\n';
    emit(line);
    return true;
  });
  if (outcome.run.problem != xls::host::Problem::none) return outcome;
  model.empty = outcome.run.empty;
  if (!outcome.run.empty) outcome.warnings = lossWarnings(takeCensus(book, sheet), outcome.cells);

  std::string out;
  switch (o.format) {
    case Format::text: {
      GridOptions grid;
      grid.colour = o.colour;
      writeGrid(out, model, grid);
      break;
    }
    case Format::csv:
      writeDelimited(out, model, ',');
      break;
    case Format::tsv:
      writeDelimited(out, model, '\t');
      break;
    case Format::json:
      writeJsonSheet(out, sheet, model);
      break;
    case Format::html: {
      std::string ignored;
      writeHtmlSheet(o.htmlCss != nullptr ? *o.htmlCss : ignored, out, o.heading, o.htmlSheetNumber,
                     model);
      break;
    }
    case Format::records:
      if (outcome.run.empty) out += "(empty sheet)\n";
      break;
    case Format::jsonl:
      break;
  }
  if (!out.empty()) emit(out);
  return outcome;
}

}  // namespace xlsview
