// A document context for driving the custom format engine directly: default locale texts, a
// custom format table owned by the test, and a test host for memory and texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "context_fixture.h"
#include "numfmt/engine.h"
#include "numfmt/numfmt.h"
#include "test_host.h"

namespace xlstest {

class EngineContext : public ContextFixture {
 public:
  explicit EngineContext(TestHostOptions options = {}) : ContextFixture({}, options) {}
  ~EngineContext() { xlsFreeNumfmtCache(ctx); }
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // Adds a custom format (the text may hold any bytes, NULs included) and returns its code.
  uint16_t add(const std::string& code) {
    texts.push_back(code);
    XlsCustomFormat f{};
    f.formatText = texts.back().data();
    f.formatLength = static_cast<uint16_t>(texts.back().size());
    f.formatCode = ctx->nextCustomCode++;
    formats.push_back(f);
    ctx->customFormats = formats.data();
    ctx->customFormatCount = static_cast<uint16_t>(formats.size());
    return f.formatCode;
  }

  // The display text of value under a new custom format `code`, or nullopt for null.
  std::optional<std::string> apply(const std::string& code, double value) {
    return taken(xlsApplyCustomFormat(ctx, add(code), value));
  }
  std::optional<std::string> text(const std::string& code, const char* cell) {
    return taken(xlsFormatText(ctx, cell, add(code)));
  }

  std::optional<std::string> taken(const char* block) {
    if (block == nullptr) return std::nullopt;
    return std::string(block);
  }

  std::deque<std::string> texts;  // stable addresses for formatText
  std::vector<XlsCustomFormat> formats;
};

// One row of a rendering table. A null `shown` expects a null result (left to the General rule).
struct RenderCase {
  const char* code;
  double value;
  const char* shown;
  int32_t colour = 0;
};

inline void expectRenders(const RenderCase& c, bool date1904 = false) {
  EngineContext e;
  e.ctx->date1904 = date1904;
  const auto got = e.apply(c.code, c.value);
  if (c.shown == nullptr) {
    EXPECT_FALSE(got.has_value()) << "got \"" << got.value_or("") << "\"";
  } else {
    EXPECT_EQ(got.value_or("<null>"), c.shown);
  }
  EXPECT_EQ(e.ctx->sectionColour, c.colour);
}

}  // namespace xlstest
