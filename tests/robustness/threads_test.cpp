// Sixteen documents converted on sixteen threads at once give exactly the records that one
// thread gives: contexts share nothing. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "robust_support.h"

using namespace xlstest;
using namespace xlstest::robust;

namespace {

constexpr size_t kThreads = 16;

// Every sheet of the document, described.
std::string convertAll(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint32_t offset : sheetOffsets(workbookStream(bytes))) {
    TestHost host(bytes);
    out += describe(host.run(offset));
    out += "live=" + std::to_string(host.heap.live) + "\n";
  }
  return out;
}

std::vector<Document> sixteenDocuments() {
  std::vector<Document> docs = fixtures();
  for (const CorpusFile& f : smallCorpusSample(kThreads, 200 * 1024)) {
    if (docs.size() >= 2 * kThreads) break;
    docs.push_back({f.path, loadCorpusFile(f)});
  }
  // The corpus files come last: prefer them, then fill up with fixtures.
  std::vector<Document> out;
  for (size_t i = 0; out.size() < kThreads; ++i)
    out.push_back(docs[(docs.size() - 1 - i) % docs.size()]);
  return out;
}

}  // namespace

TEST(Threads, SixteenDocumentsAtOnceMatchOneThread) {
  const std::vector<Document> docs = sixteenDocuments();
  std::vector<std::string> expected;
  for (const Document& d : docs) expected.push_back(convertAll(d.bytes));

  std::vector<std::string> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();  // all conversions run at the same time
      got[i] = convertAll(docs[i].bytes);
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < kThreads; ++i) EXPECT_EQ(got[i], expected[i]) << docs[i].name;
}
