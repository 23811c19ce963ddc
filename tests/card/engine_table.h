// Tables of engine commands on the simulated cards: each row runs on an engine of its own, and
// the card must have received exactly the row's register writes, in order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "api/command_node.h"
#include "card/card_controller.h"
#include "engine_test_access.h"
#include "engine_writes.h"
#include "register_test_fixture.h"

namespace kvttest {

struct CommandRow {
  const char* name;
  std::function<std::unique_ptr<CCommandNode>()> node;
  std::function<void(CTestEngine&, CCardController&)> setup;  // may be empty; its writes are not counted
  int result;
  std::vector<W> writes;
};

class EngineTable : public SimulatedCards {
 protected:
  int Run(const std::unique_ptr<CCommandNode>& node) { return engine_->Execute(node.get()); }
  std::vector<W> Writes() const { return WritesOf(Requests()); }

  // A fresh controller and engine, the row's set-up, then its node (counted from here on).
  int RunRow(const CommandRow& row) {
    controller_ = std::make_unique<CCardController>();
    engine_ = std::make_unique<CTestEngine>(*controller_);
    if (row.setup) row.setup(*engine_, *controller_);
    Restart();
    return Run(row.node());
  }
  // Each row gives its result and exactly its writes, in order, and no other request.
  void ExpectRows(const std::vector<CommandRow>& rows) {
    for (const CommandRow& row : rows) {
      EXPECT_EQ(RunRow(row), row.result) << row.name;
      const std::vector<W> writes = Writes();
      EXPECT_EQ(writes, row.writes) << row.name << "\nwritten:\n" << Text(writes) << "expected:\n" << Text(row.writes);
      EXPECT_EQ(Requests().size(), writes.size()) << row.name << ": requests other than writes";
    }
  }

  std::unique_ptr<CCardController> controller_ = std::make_unique<CCardController>();
  std::unique_ptr<CTestEngine> engine_ = std::make_unique<CTestEngine>(*controller_);
};

}  // namespace kvttest
