// xlsview --format html: the page's layout, fonts, fills and borders; escaping of every text
// that comes from the file; text objects as placed boxes; and the page rendered in headless
// Chromium, checked pixel by pixel where the sample has a fill, a red text and a thick border.
#include <gtest/gtest.h>
#include <unistd.h>
#if XLS_HAVE_ZLIB
#include <zlib.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "biff_builder.h"
#include "tool_run.h"

namespace {

using xlstest::Biff;
using xlstest::BiffBuilder;
using xlstest::Bytes;
using xlstest::Substream;
namespace rec = xlstest::rec;
using xlstool::ToolRun;
using xlstool::xlsview;

using xlstool::kSample;

bool contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

TEST(XlsviewHtml, SampleKeepsLayoutFontsFillsAndBorders) {
  const ToolRun r = xlsview({"--format", "html", kSample});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& page = r.out;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_TRUE(contains(page, "<title>sample.xls: Summary</title>"));
  EXPECT_TRUE(contains(page, "default-src 'none'")) << "no scripts, no outside resources";
  const char* expected[] = {
      "<col style=\"width:112px\">",  // column A: 1680 twips
      "<col style=\"width:80px\">",   // column B: 1200 twips
      "<tr style=\"height:27px\">",   // row 1: 400 twips
      "border:1px solid #D4D4D4",     // gridlines, as the window options say
      "<th>A</th>",                   // and headings
      // The header: bold white on a dark blue shading, centred, with a thick bottom border.
      "font-weight:bold;font-style:normal;color:#FFFFFF;background:#000080;text-align:center;",
      "border-bottom:3px solid #000000;\">Item</td>",
      // The total: bold red on yellow, thin top and double bottom borders.
      "font-weight:bold;font-style:normal;color:#FF0000;background:#FFFF00;",
      "border-top:1px solid #000000;border-bottom:3px double #000000;\">Total</td>",
      // Medium green sides, dashed top and dotted bottom.
      "border-top:1px dashed #008000;border-right:2px solid #008000;"
      "border-bottom:1px dotted #008000;border-left:2px solid #008000;\">Centred</td>",
      "font-style:italic;color:#0000FF;",  // the notes
      "text-decoration:underline;",        // "Checked"
      "font-family:'Courier New',sans-serif;font-size:12pt;font-weight:normal;"
      "font-style:normal;color:#000000;text-align:right;}",
  };
  for (const char* e : expected) EXPECT_TRUE(contains(page, e)) << e;

  const ToolRun all = xlsview({"--format", "html", "--all-sheets", kSample});
  ASSERT_EQ(all.code, 0) << all.err;
  for (const char* e : {"<h2>1: Summary (worksheet)</h2>", "<h2>3: Empty (worksheet)</h2>",
                        "(empty sheet)", "id=\"sheet4\"", "not shown by default"}) {
    EXPECT_TRUE(contains(all.out, e)) << e;
  }
  EXPECT_EQ(all.out.find("<html"), all.out.rfind("<html")) << "one page for all sheets";
}

// A BIFF2 sheet whose font name, cell text and file name try to break out of the page.
TEST(XlsviewHtml, FileTextsCannotInjectMarkup) {
  const std::string face = "x'};</style><script>";
  const std::string text = "<img src=x onerror=alert(1)>&\"'</td>\x01";
  BiffBuilder b;
  b.bof(Biff::v2);
  b.record(rec::FONT2, Bytes{}.u16(200).u16(0).u8(uint8_t(face.size())).str(face));
  // LABEL: row, column, attributes (no cell format; font 0; shaded, four borders), text.
  b.record(rec::LABEL2,
           Bytes{}.u16(0).u16(0).u8(63).u8(0).u8(0xF8).u8(uint8_t(text.size())).str(text));
  b.record(rec::WINDOW2_2, Bytes{}.u8(0).u8(0).u8(0).fill(11));  // no gridlines, no headings
  b.eof();
  const std::string path = xlstool::writeTemp("evil<i>.xls", b.bytes());
  const ToolRun r = xlsview({"--format", "html", path});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string& page = r.out;
  for (const char* bad : {"<img", "<script", "<i>", "</td>\x01"}) {
    EXPECT_FALSE(contains(page, bad)) << bad << "\n" << page;
  }
  EXPECT_EQ(page.find("</style>"), page.rfind("</style>")) << "one style block, closed once";
  EXPECT_TRUE(contains(page,
                       "&lt;img src=x onerror=alert(1)&gt;&amp;&quot;&#39;&lt;/td&gt;"
                       "\xEF\xBF\xBD</td>"))
      << page;
  EXPECT_TRUE(contains(page, "<title>evil&lt;i&gt;.xls: evil&lt;i&gt;</title>")) << page;
  EXPECT_TRUE(contains(page, "font-family:'xstylescript',")) << page;
  // The shaded BIFF2 cell with its four thin borders; no gridlines, no headings.
  EXPECT_TRUE(contains(page, "background:#C0C0C0;"));
  EXPECT_TRUE(contains(page, "border-top:1px solid #000000;border-right:1px solid #000000;"));
  EXPECT_FALSE(contains(page, "#D4D4D4"));
  EXPECT_FALSE(contains(page, "<th>"));
}

// A BIFF5 text box from column C (1-based 3) at 100/1024 of its width, row 4 at 50/256 of its
// height, to column F, row 10; red fill, "Hello <b>" as its text.
TEST(XlsviewHtml, TextObjectsAreBoxesPlacedByTheirAnchors) {
  const std::string text = "Hello <b>";
  BiffBuilder b;
  b.bof(Biff::v5);
  b.record(
      rec::FONT,
      Bytes{}.u16(200).u16(0).u16(8).u16(400).u16(0).u8(0).u8(0).u8(0).u8(0).u8(5).str("Arial"));
  Bytes obj = Bytes{}.u32(1).u16(6).u16(1).u16(0);                    // count, text box, id, flags
  obj.u16(2).u16(100).u16(3).u16(50).u16(5).u16(200).u16(9).u16(80);  // the anchor
  obj.fill(34 - obj.size(), 0);                            // BIFF5 object data start at 34
  obj.u8(9).u8(10).u8(1).u8(0).u8(8).u8(1).u8(1).fill(3);  // fill: solid red; frame
  obj.u16(uint16_t(text.size())).u16(0).u16(16).fill(4).u8(1 << 4).fill(5);  // text, runs
  obj.str(text);
  if (text.size() % 2 == 1) obj.u8(0);
  obj.u16(0).u16(0).u32(0).u16(uint16_t(text.size())).u16(0).u32(0);
  b.record(rec::OBJ, obj);
  b.eof();
  const std::string path = xlstool::writeTemp("textbox.xls", b.bytes());
  const ToolRun records = xlsview({"--format", "records", path});
  ASSERT_EQ(records.code, 0) << records.err;
  ASSERT_TRUE(contains(records.out, "object class=20 C4+100,50:F10+200,80")) << records.out;
  const ToolRun r = xlsview({"--format", "html", path});
  ASSERT_EQ(r.code, 0) << r.err;
  // Headings 40 px wide, 20 px high; default columns 64 px, rows 17 px.
  // left: 40 + 2 * 64 + 64 * 100 / 1024; top: 20 + 3 * 17 + 17 * 50 / 256.
  // right edge: 40 + 5 * 64 + 64 * 200 / 1024; bottom: 20 + 9 * 17 + 17 * 80 / 256.
  EXPECT_TRUE(contains(r.out, "left:174px;top:74px;width:198px;height:104px;")) << r.out;
  EXPECT_TRUE(contains(r.out, "background:#FF0000;")) << r.out;
  EXPECT_TRUE(contains(r.out, ">Hello &lt;b&gt;</div>")) << r.out;
}

// ---- Rendering in headless Chromium -----------------------------------------------------------

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top to bottom
  const uint8_t* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
};

#if XLS_HAVE_ZLIB
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// A PNG decoder for what a browser writes: 8-bit RGB or RGBA, not interlaced. Returns false
// for anything else.
bool decodePng(const std::string& file, Image& image, std::string& why) {
  const auto* d = reinterpret_cast<const uint8_t*>(file.data());
  const size_t n = file.size();
  if (n < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return why = "not a PNG", false;
  int channels = 0;
  std::vector<uint8_t> packed;
  for (size_t at = 8; at + 12 <= n;) {
    const uint32_t length = be32(d + at);
    if (length > n - at - 12) return why = "a chunk runs past the end", false;
    const std::string type(file, at + 4, 4);
    const uint8_t* data = d + at + 8;
    if (type == "IHDR") {
      if (length < 13) return why = "short IHDR", false;
      image.width = static_cast<int>(be32(data));
      image.height = static_cast<int>(be32(data + 4));
      if (data[8] != 8 || (data[9] != 2 && data[9] != 6) || data[12] != 0) {
        return why = "not 8-bit RGB(A) without interlacing", false;
      }
      channels = data[9] == 6 ? 4 : 3;
    } else if (type == "IDAT") {
      packed.insert(packed.end(), data, data + length);
    } else if (type == "IEND") {
      break;
    }
    at += 12 + size_t{length};
  }
  if (channels == 0 || image.width <= 0 || image.height <= 0 || image.width > 10000 ||
      image.height > 10000) {
    return why = "no usable IHDR", false;
  }
  const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
  std::vector<uint8_t> raw((stride + 1) * static_cast<size_t>(image.height));
  uLongf rawSize = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      rawSize != raw.size()) {
    return why = "the image data does not inflate", false;
  }
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  image.rgb.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  const auto bpp = static_cast<size_t>(channels);
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* line = &raw[static_cast<size_t>(y) * (stride + 1)];
    const uint8_t filter = line[0];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int p = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          p = a;
          break;
        case 2:
          p = b;
          break;
        case 3:
          p = (a + b) / 2;
          break;
        case 4: {
          const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default:
          return why = "unknown row filter", false;
      }
      cur[i] = static_cast<uint8_t>(line[1 + i] + p);
    }
    for (int x = 0; x < image.width; ++x) {
      for (int k = 0; k < 3; ++k) {
        image.rgb[(static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                   static_cast<size_t>(x)) *
                      3 +
                  static_cast<size_t>(k)] =
            cur[static_cast<size_t>(x) * bpp + static_cast<size_t>(k)];
      }
    }
    std::swap(prev, cur);
  }
  return true;
}
#else
bool decodePng(const std::string&, Image&, std::string& why) {
  why = "built without zlib";
  return false;
}
#endif

struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
  long count = 0;
  void add(int x, int y) {
    left = std::min(left, x), top = std::min(top, y);
    right = std::max(right, x), bottom = std::max(bottom, y);
    ++count;
  }
};

bool near(const uint8_t* p, int r, int g, int b, int tolerance = 8) {
  return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
         std::abs(p[2] - b) <= tolerance;
}

bool dark(const uint8_t* p) { return p[0] <= 64 && p[1] <= 64 && p[2] <= 64; }

Box find(const Image& img, int r, int g, int b) {
  Box box;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (near(img.at(x, y), r, g, b)) box.add(x, y);
    }
  }
  return box;
}

// Dark pixels in a column from y on, going by step, before the first light one.
int darkRun(const Image& img, int x, int y, int step) {
  int n = 0;
  for (; y >= 0 && y < img.height && dark(img.at(x, y)); y += step) ++n;
  return n;
}

std::string chromium() {
  if (const char* set = std::getenv("XLS_CHROMIUM"); set != nullptr && *set) return set;
  for (const char* name : {"chromium", "chromium-browser"}) {
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    if (std::system(probe.c_str()) == 0) return name;
  }
  return {};
}

TEST(XlsviewHtml, RendersInChromiumWithTheSheetsFillTextAndBorders) {
  if (!XLS_HAVE_ZLIB) GTEST_SKIP() << "built without zlib: cannot read the screenshot";
  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (apt-get install chromium)";
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(xlstool::scratchDir()) / ("xlsview_chromium_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "profile");
  const ToolRun page = xlsview({"--format", "html", kSample});
  ASSERT_EQ(page.code, 0) << page.err;
  std::ofstream(dir / "sample.html") << page.out;

  const fs::path png = dir / "sample.png";
  std::string cmd = "timeout 120 " + xlstool::shellQuote(browser) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-dev-shm-usage"
                    " --hide-scrollbars --force-device-scale-factor=1 --window-size=900,400";
  if (geteuid() == 0) cmd += " --no-sandbox";  // the sandbox refuses to run as root
  cmd += " --user-data-dir=" + xlstool::shellQuote((dir / "profile").string());
  cmd += " --screenshot=" + xlstool::shellQuote(png.string());
  cmd += " " + xlstool::shellQuote("file://" + (dir / "sample.html").string());
  const ToolRun shot = xlstool::runCommand(cmd);
  if (!fs::exists(png)) {
    const std::string tail =
        shot.err.size() > 600 ? shot.err.substr(shot.err.size() - 600) : shot.err;
    fs::remove_all(dir);
    GTEST_SKIP() << "Chromium cannot start (exit " << shot.code << "): " << tail;
  }
  Image img;
  std::string why;
  ASSERT_TRUE(decodePng(xlstool::slurp(png.string()), img, why)) << why;
  fs::remove_all(dir);
  ASSERT_EQ(img.width, 900);

  // The header row's dark blue fill (A1:F1) and the yellow fill of the total (A7:B7).
  const Box navy = find(img, 0x00, 0x00, 0x80);
  const Box yellow = find(img, 0xFF, 0xFF, 0x00);
  ASSERT_GT(navy.count, 5000) << "no dark blue header fill";
  ASSERT_GT(yellow.count, 1500) << "no yellow fill";
  EXPECT_GT(navy.right - navy.left, 500) << "six columns of 616 px in all, less the headings";
  EXPECT_LT(navy.bottom, yellow.top) << "row 1 above row 7";
  EXPECT_GT(yellow.right - yellow.left, 180) << "columns A and B: 112 + 80 px";

  // The bold red text of the total lies on its yellow fill.
  long red = 0;
  for (int y = yellow.top; y <= yellow.bottom; ++y) {
    for (int x = yellow.left; x <= yellow.right; ++x) {
      const uint8_t* p = img.at(x, y);
      if (p[0] >= 200 && p[1] <= 80 && p[2] <= 80) ++red;
    }
  }
  EXPECT_GT(red, 40) << "no red text on the yellow fill";

  // Under the header a thick (3 px) black border; above the total a thin (1 px) one.
  int thick = 0, thin = 0;
  for (int k = 1; k <= 3; ++k) {
    const int x = navy.left + (navy.right - navy.left) * k / 4;
    if (darkRun(img, x, navy.bottom + 1, 1) >= 3) ++thick;
    const int xt = yellow.left + (yellow.right - yellow.left) * k / 4;
    const int run = darkRun(img, xt, yellow.top - 1, -1);
    if (run >= 1 && run <= 2) ++thin;
  }
  EXPECT_EQ(thick, 3) << "a thick border under the header row";
  EXPECT_EQ(thin, 3) << "a thin border above the total";
}

}  // namespace

// ---- Merged cells and links -------------------------------------------------------------------

namespace {

// A title merged over A1:K1; links to a web page (with characters to escape), to a script and
// to a mail address; a number in K5 so that the sheet reaches column K.
std::vector<uint8_t> mergesAndLinks() {
  static constexpr uint8_t kStdLink[16] = {0xD0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                           0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  static constexpr uint8_t kUrlMoniker[16] = {0xE0, 0xC9, 0xEA, 0x79, 0xF9, 0xBA, 0xCE, 0x11,
                                              0x8C, 0x82, 0x00, 0xAA, 0x00, 0x4B, 0xA9, 0x0B};
  // HLINK over one cell: its range, the link's header (a moniker), the URL moniker.
  const auto link = [&](uint16_t row, const std::u16string& url) {
    Bytes b = Bytes{}.u16(row).u16(row).u16(0).u16(0);
    for (const uint8_t byte : kStdLink) b.u8(byte);
    b.u32(2).u32(0x01);
    for (const uint8_t byte : kUrlMoniker) b.u8(byte);
    b.u32(uint32_t(2 * (url.size() + 1)));
    for (const char16_t c : url) b.u16(uint16_t(c));
    return std::pair{uint16_t{0x01B8}, b.u16(0)};
  };
  const auto label = [](uint16_t row, uint16_t column, std::string_view text) {
    return std::pair{
        rec::LABEL, Bytes{}.u16(row).u16(column).u16(0).u16(uint16_t(text.size())).u8(0).str(text)};
  };
  return xlstest::oneSheetBook8(
      {{rec::XF, xlstest::body8::xf(0)}},
      {label(0, 0, "Quarterly report"),
       label(1, 0, "site"),
       label(2, 0, "bad"),
       label(3, 0, "mail"),
       {rec::NUMBER, xlstest::body8::number(4, 10, 0, 42)},
       {0x00E5, Bytes{}.u16(1).u16(0).u16(0).u16(0).u16(10)},  // MERGEDCELLS A1:K1
       link(1, u"https://example.org/?a=1&b=2"),
       link(2, u"javascript:alert(1)"),
       link(3, u"mailto:a@example.org")});
}

}  // namespace

TEST(XlsviewMerged, GridShowsAMergedTitleAcrossItsColumns) {
  const std::string path = xlstool::writeTemp("merged.xls", mergesAndLinks());
  const ToolRun grid = xlsview({"--format", "text", path});
  ASSERT_EQ(grid.code, 0) << grid.err;
  // Column A keeps its width of 8: the title runs over A to K instead of widening A.
  EXPECT_EQ(grid.out,
            "Quarterly report\nsite\nbad\nmail\n" + std::string(10 * 9 + 6, ' ') + "42\n");
}

TEST(XlsviewMerged, PageSpansMergedCellsAndLinksOnlyWebAndMail) {
  const std::string path = xlstool::writeTemp("links.xls", mergesAndLinks());
  const ToolRun page = xlsview({"--format", "html", path});
  ASSERT_EQ(page.code, 0) << page.err;
  EXPECT_TRUE(contains(page.out, "<a href=\"https://example.org/?a=1&amp;b=2\">site</a>"))
      << page.out;
  EXPECT_FALSE(contains(page.out, "javascript:"));

  const std::string browser = chromium();
  if (browser.empty()) GTEST_SKIP() << "Chromium is not installed (apt-get install chromium)";
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::path(xlstool::scratchDir()) / ("xlsview_dom_" + std::to_string(getpid()));
  fs::create_directories(dir / "profile");
  std::ofstream(dir / "links.html") << page.out;
  std::string cmd = "timeout 120 " + xlstool::shellQuote(browser) +
                    " --headless --disable-gpu --no-first-run --disable-background-networking"
                    " --disable-component-update --disable-sync --disable-dev-shm-usage";
  if (geteuid() == 0) cmd += " --no-sandbox";  // the sandbox refuses to run as root
  cmd += " --user-data-dir=" + xlstool::shellQuote((dir / "profile").string());
  cmd += " --dump-dom " + xlstool::shellQuote("file://" + (dir / "links.html").string());
  const ToolRun dom = xlstool::runCommand(cmd);
  fs::remove_all(dir);
  if (!contains(dom.out, "</html>")) {
    GTEST_SKIP() << "Chromium cannot start (exit " << dom.code << "): " << dom.err.substr(0, 600);
  }
  // The title's cell spans the eleven columns; its row holds it alone (and the row heading).
  const size_t title = dom.out.find("Quarterly report");
  ASSERT_NE(title, std::string::npos) << dom.out;
  const size_t cell = dom.out.rfind("<td", title);
  EXPECT_TRUE(contains(dom.out.substr(cell, title - cell), "colspan=\"11\"")) << dom.out;
  const size_t rowEnd = dom.out.find("</tr>", title);
  EXPECT_EQ(dom.out.substr(title, rowEnd - title).find("<td"), std::string::npos);
  // Live links for the web page and the mail address, the script shown as text.
  EXPECT_TRUE(contains(dom.out, "<a href=\"https://example.org/?a=1&amp;b=2\">site</a>"));
  EXPECT_TRUE(contains(dom.out, "<a href=\"mailto:a@example.org\">mail</a>"));
  EXPECT_TRUE(contains(dom.out, ">bad</td>")) << dom.out;
  EXPECT_FALSE(contains(dom.out, "javascript"));
}
