// The refusal-table runner and the start-up steps the export tests share.
#include "export_test_support.h"

#include <gtest/gtest.h>

#include "KVT6430.h"
#include "error_file.h"

namespace kvttest {

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// A failed ASSERT returns from this helper only; the calling test runs on unless it checks for the
// failure itself.
void ConfigureCards(const std::string& text) {
  std::vector<std::string> warnings;
  const kvtsim::SimConfig config = kvtsim::ParseConfig(text + ";clock=virtual", &warnings);
  ASSERT_TRUE(warnings.empty()) << text;
  ASSERT_TRUE(Sim().Configure(config)) << text;
}

void StartOneCard() {
  ASSERT_EQ(auto_set(), 4);
  ASSERT_EQ(init_board(), 1);
}

// Filtering on the caller's thread tag leaves out register writes the worker made in the same
// span.
std::vector<uint32_t> CallerWrites(uint64_t mark, uint32_t offset, uint32_t device) {
  return Sim()
      .trace()
      .Since(mark)
      .Thread(kvtsim::ThreadTag::Caller)
      .Kind(kKindWriteRegister)
      .Device(device)
      .Register(offset)
      .Values();
}

void ExpectRefusals(const std::vector<Refusal>& rows) {
  for (const Refusal& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the previous row's error; otherwise it would count as a second record below.
    ASSERT_EQ(reset_err(), 0);
    EXPECT_EQ(row.call(), row.result) << row.name;
    EXPECT_EQ(get_last_err(), static_cast<int>(row.code)) << row.name;
    int second = 0;
    EXPECT_EQ(get_err(2, &second), -1) << row.name << ": more than one error recorded";
    // A row without an error doesn't rewrite the file, which may still hold an earlier row's
    // record.
    if (row.code == 0) continue;
    // The file is rewritten by every recorded error, so it holds this row's record alone.
    const std::vector<FileErrorLine> lines = ReadErrorFile();
    // A wrong count ends the whole table here, as lines[0] needs a record.
    ASSERT_EQ(lines.size(), 1u) << row.name;
    EXPECT_EQ(lines[0].code, row.code) << row.name;
    EXPECT_EQ(lines[0].command, row.command) << row.name;
    // A row may list fewer than four parameters: with {3, 7} only the first two are compared.
    for (size_t i = 0; i < row.params.size() && i < 4; ++i) {
      EXPECT_EQ(lines[0].params[i], row.params[i]) << row.name << ": parameter " << i + 1;
    }
  }
}

}  // namespace kvttest
