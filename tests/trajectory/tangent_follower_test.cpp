// The tangential follower driven directly (as the ring executors and the worker's step drive it)
// on one simulated card under the virtual clock: the corner classes and the blocks each sends,
// the first line's alignment, the lift sequence and its output bit, a new lift output taking
// effect after a line, an overlong line that loses no step, and the knife's pulses on the card.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "api/recorded_errors.h"
#include "api/tangent_settings.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "kvtsim/simulator.h"
#include "platform/message_box.h"
#include "support/forked_test.h"
#include "trajectory/tangent_follower.h"

namespace {

constexpr uint64_t kTickClocks = 33000;  // one timer tick of the card clock
constexpr int kStepsPerTick = 30;
constexpr double kPpd = 30.0;
constexpr int kKnife = 3;
constexpr int kShortLiftMs = 10;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

void StartCard() {
  OpenDevice();
  kvttest::FillMaps(theCardSystem, {1});
  kvttest::Errors().Clear();
  theCardSystem.Engine().EnableCardFifo(1);
}

// Following on without the first line's alignment, a short lift delay.
void SwitchOn(CTangentFollower& f, bool align = false, int liftMs = kShortLiftMs) {
  f.SetDefaults();
  f.Reset();
  f.SetLiftOutput(1, 1, liftMs);
  f.ApplyLiftOutput();
  f.RequestFlag(1);
  f.ApplyFlag(align ? 1 : 0);
}

TangentSegment Step(int32_t dx, int32_t dy, double speed, bool first) {
  TangentSegment s;
  s.dx = dx;
  s.dy = dy;
  s.length = static_cast<int32_t>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
  s.speed = speed;
  s.flags = first ? 0x11 : 0x01;
  s.profile[0] = 500.0;
  s.profile[1] = 1000.0;
  s.profile[2] = 10000.0;
  return s;
}

// One line of n equal steps in the direction of angle degrees, each `length` long (long enough
// for the whole-unit steps to keep the angle within a hundredth of a degree), 0.05 s each.
int FeedLine(CTangentFollower& f, double angle, int n, double length = 10000.0, double speed = 200000.0) {
  const double rad = angle * 3.14159265358979 / 180.0;
  const auto dx = static_cast<int32_t>(std::lround(length * std::cos(rad)));
  const auto dy = static_cast<int32_t>(std::lround(length * std::sin(rad)));
  f.SetLineCount(n);
  int result = 0;
  for (int i = 0; i < n; ++i) {
    result = f.FollowLine(Step(dx, dy, speed, i == 0));
    if (result != 0) return result;
  }
  return result;
}

// Every packet the driver took has played.
bool CardIdle() {
  const kvtsim::FifoState fifo = Sim().Card(1).Fifo();
  return fifo.queued == 0 && fifo.inFifo == 0 && !fifo.playing;
}

// Steps the follower as the worker does, the card clock running, until it has sent everything
// and the card has played it; false when it did not finish within limit ticks.
bool Drain(CTangentFollower& f, int limitTicks = 200000) {
  for (int tick = 0; tick < limitTicks; ++tick) {
    for (int pass = 0; pass < kStepsPerTick; ++pass) f.Step();
    if (f.IsBusy() == 0 && f.State().liftState == 0 && CardIdle()) return true;
    Sim().AdvanceClocks(kTickClocks);
  }
  return false;
}

struct Sent {
  std::vector<std::vector<int>> channels;  // per motion packet, the channels it moves
  std::vector<uint32_t> knifePulses;       // per motion packet, axis 3's pulses (0 when absent)
  int outputs = 0;
};

Sent SentSince(size_t from) {
  Sent s;
  const std::vector<kvtsim::PacketRecord> packets = Sim().Card(1).Packets();
  for (size_t k = from; k < packets.size(); ++k) {
    const kvtsim::DecodedPacket d = packets[k].Decode();
    EXPECT_TRUE(d.faults.empty()) << "packet " << k;
    if (d.type == kvtsim::PacketType::Output) {
      ++s.outputs;
      continue;
    }
    std::vector<int> ch;
    uint32_t knife = 0;
    for (int e = 0; e < d.entryCount; ++e) {
      ch.push_back(d.entries[e].channel);
      if (d.entries[e].channel == kKnife) knife = d.entries[e].pulses;
    }
    s.channels.push_back(ch);
    s.knifePulses.push_back(knife);
  }
  return s;
}

bool KnifeOnly(const std::vector<int>& ch) { return ch.size() == 1 && ch[0] == kKnife; }

struct CornerRow {
  double h;
  const char* expected;  // "spread", "in place" or "lift"
};

TEST(TangentFollower, CornerClassesSendTheirBlocks) {
  const std::vector<CornerRow> rows = {{0, "spread"},     {30, "spread"},    {44.9, "spread"},
                                       {45, "in place"},  {60, "in place"},  {89.9, "in place"},
                                       {90, "lift"},      {120, "lift"},     {-90, "lift"}};
  for (const CornerRow& row : rows) {
    kvttest::RunForked([&] {
      StartCard();
      CTangentFollower f;
      SwitchOn(f);
      ASSERT_EQ(FeedLine(f, 0.0, 20), 0) << row.h;
      ASSERT_TRUE(Drain(f)) << row.h;
      const int64_t before = Sim().Axis(kKnife).PhysicalPosition();
      const size_t from = Sim().Card(1).Packets().size();
      ASSERT_EQ(FeedLine(f, row.h, 20), 0) << row.h;
      EXPECT_NEAR(f.State().change, row.h, 1e-2) << row.h;
      ASSERT_TRUE(Drain(f)) << row.h;
      const Sent s = SentSince(from);
      const int64_t turned = Sim().Axis(kKnife).PhysicalPosition() - before;
      EXPECT_NEAR(static_cast<double>(turned), row.h * kPpd, 1.0) << row.h;
      const std::string kind = row.expected;
      int knifeOnly = 0;
      size_t pathPackets = 0;
      bool pathTurns = false;
      std::vector<uint32_t> turns;
      for (size_t k = 0; k < s.channels.size(); ++k) {
        if (KnifeOnly(s.channels[k])) {
          ++knifeOnly;
          turns.push_back(s.knifePulses[k]);
          continue;
        }
        ++pathPackets;
        pathTurns = pathTurns || s.knifePulses[k] != 0;
      }
      EXPECT_EQ(pathPackets, 20u) << row.h << ": every step goes out once";
      if (kind == "spread") {
        EXPECT_EQ(knifeOnly, 0) << row.h;
        EXPECT_EQ(s.outputs, 0) << row.h;
        EXPECT_EQ(pathTurns, row.h != 0) << row.h;
      } else if (kind == "in place") {
        ASSERT_EQ(knifeOnly, 1) << row.h;
        EXPECT_NEAR(turns[0], std::fabs(row.h) * kPpd, 1.0) << row.h;
        EXPECT_FALSE(pathTurns) << row.h << ": the line follows as two-axis pieces";
        EXPECT_EQ(s.outputs, 0) << row.h;
      } else {
        ASSERT_EQ(knifeOnly, 2) << row.h;
        EXPECT_NEAR(turns[0], std::fabs(row.h * kPpd - 1.0), 1.0) << row.h;
        EXPECT_EQ(turns[1], 1u) << row.h;
        EXPECT_FALSE(pathTurns) << row.h;
        EXPECT_EQ(s.outputs, 2) << row.h << ": lifted and lowered";
        EXPECT_EQ(Sim().Card(1).Outputs() & 1u, 0u) << row.h << ": the knife is down again (status 0)";
      }
    });
  }
}

// A 30 degree corner over pieces that last 0.45 s in all: the turn is spread, no piece turns
// more than it can carry, and nothing is carried into the next line.
TEST(TangentFollower, AThirtyDegreeCornerSpreadsOverItsPieces) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f);
    ASSERT_EQ(FeedLine(f, 0.0, 9), 0);
    ASSERT_TRUE(Drain(f));
    const size_t from = Sim().Card(1).Packets().size();
    // 9 pieces of 50 at 1000 per second: 0.45 s, 900 pulses of capacity at 2000 pulses per second.
    ASSERT_EQ(FeedLine(f, 30.0, 9, 10000.0, 199500.0), 0);
    const double cap = 10000.0 / 199500.0 * theTangentSettings.Profile().high;
    ASSERT_TRUE(Drain(f));
    const Sent s = SentSince(from);
    uint32_t sum = 0;
    for (size_t k = 0; k < s.channels.size(); ++k) {
      EXPECT_FALSE(KnifeOnly(s.channels[k])) << "piece " << k;
      EXPECT_LE(s.knifePulses[k], cap + 1.0) << "piece " << k;
      sum += s.knifePulses[k];
    }
    EXPECT_EQ(s.channels.size(), 9u);
    EXPECT_NEAR(sum, 900.0, 1.0);
    EXPECT_FALSE(f.State().spread.overflow);
    EXPECT_EQ(f.State().spread.carried, 0.0);
  });
}

// Too short for its turn: the pieces turn their capacity, the rest goes with its sign into the
// next line, and the two together turn the knife exactly.
TEST(TangentFollower, ATurnTheLineCannotCarryGoesIntoTheNextLine) {
  for (double h : {30.0, -30.0}) {
    kvttest::RunForked([h] {
      StartCard();
      CTangentFollower f;
      SwitchOn(f);
      ASSERT_EQ(FeedLine(f, 0.0, 3), 0);
      ASSERT_TRUE(Drain(f));
      ASSERT_EQ(FeedLine(f, h, 3), 0);  // 0.15 s: 300 of the 900 pulses
      EXPECT_TRUE(f.State().spread.overflow) << h;
      EXPECT_NEAR(f.State().spread.carried, h > 0 ? 600.0 : -600.0, 0.1) << h;
      ASSERT_TRUE(Drain(f));
      EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), h > 0 ? 300.0 : -300.0, 1.0) << h;
      ASSERT_EQ(FeedLine(f, h, 20), 0);  // straight on: the carried rest
      ASSERT_TRUE(Drain(f));
      EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), h * kPpd, 1.0) << h;
    });
  }
}

// The first line after following was switched on aligns the knife (two turns, lower, delay),
// lifting it only at the lift angle; with the stop-angle flag a small turn is spread instead.
TEST(TangentFollower, TheFirstLineAlignsTheKnife) {
  struct Row {
    double h;
    int stopFlag;
    int knifeOnly;
    int outputs;
  };
  const std::vector<Row> rows = {{0, 0, 2, 1}, {30, 0, 2, 1}, {120, 0, 2, 2}, {30, 1, 0, 0}, {60, 1, 2, 1}};
  for (const Row& row : rows) {
    kvttest::RunForked([&] {
      StartCard();
      CTangentFollower f;
      SwitchOn(f, true);
      f.SetStopAngles(45.0, 90.0, row.stopFlag);
      const size_t from = Sim().Card(1).Packets().size();
      ASSERT_EQ(FeedLine(f, row.h, 10), 0);
      if (row.knifeOnly != 0) {
        EXPECT_EQ(f.State().liftState, CTangentFollower::kLiftDelay) << row.h;
      }
      ASSERT_TRUE(Drain(f)) << row.h;
      const Sent s = SentSince(from);
      int knifeOnly = 0;
      for (const auto& ch : s.channels) knifeOnly += KnifeOnly(ch) ? 1 : 0;
      // A zero alignment turns -1 and +1.
      EXPECT_EQ(knifeOnly, row.knifeOnly) << row.h << " flag " << row.stopFlag;
      EXPECT_EQ(s.outputs, row.outputs) << row.h << " flag " << row.stopFlag;
      EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), row.h * kPpd, 1.0) << row.h;
      EXPECT_EQ(f.State().alignPending, 0);
    });
  }
}

// The lift: up, a wait that counts only while the card is idle, the turn, down, the delay, then
// the line; the output bit's clocks in the card's history show the order.
TEST(TangentFollower, TheLiftSequenceWaitsForAnIdleCard) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f, false, 20);  // 600 steps: 20 ticks
    ASSERT_EQ(FeedLine(f, 0.0, 10), 0);
    EXPECT_EQ(f.IsBusy(), 1) << "nine pieces still to send";
    ASSERT_TRUE(Drain(f));
    const uint64_t lineDone = Sim().Card(1).Packets().back().finished;
    ASSERT_EQ(FeedLine(f, 120.0, 10), 0);
    EXPECT_EQ(f.State().liftState, CTangentFollower::kLiftWait);
    EXPECT_EQ(f.IsBusy(), 1);
    ASSERT_TRUE(Drain(f));
    const std::vector<kvtsim::OutputRecord> history = Sim().Card(1).OutputHistory();
    // An output packet writes two words at one clock: the state after the last of them counts.
    std::vector<kvtsim::OutputRecord> applied;
    for (const auto& h : history) {
      if (!applied.empty() && applied.back().clock == h.clock) {
        applied.back() = h;
      } else {
        applied.push_back(h);
      }
    }
    ASSERT_EQ(applied.size(), 2u);
    const kvtsim::OutputRecord up = applied[0];
    const kvtsim::OutputRecord down = applied[1];
    EXPECT_EQ(up.outputs & 1u, 1u) << "lifted (status 1)";
    EXPECT_EQ(down.outputs & 1u, 0u) << "lowered (status 0)";
    EXPECT_GE(up.clock, lineDone);
    // Between them: 20 idle ticks and the turn itself (3599 pulses at 2000 per second).
    EXPECT_GE(down.clock - up.clock, 20 * kTickClocks) << down.clock - up.clock;
    // The line's first piece starts only after the delay after lowering.
    const std::vector<kvtsim::PacketRecord> packets = Sim().Card(1).Packets();
    uint64_t firstPiece = kvtsim::kNotYet;
    for (const auto& p : packets) {
      const kvtsim::DecodedPacket d = p.Decode();
      if (d.type == kvtsim::PacketType::Motion && d.entryCount == 2 && p.started > down.clock) {
        firstPiece = std::min(firstPiece, p.started);
      }
    }
    ASSERT_NE(firstPiece, kvtsim::kNotYet);
    EXPECT_GE(firstPiece - down.clock, 20 * kTickClocks);
  });
}

// SET_TAN_IO while a line is being sent waits for the line's last piece.
TEST(TangentFollower, ANewLiftOutputTakesEffectAfterTheLine) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f);
    ASSERT_EQ(FeedLine(f, 0.0, 5), 0);
    ASSERT_EQ(f.IsBusy(), 1);
    f.SetLiftOutput(1, 7, 250);
    EXPECT_EQ(f.State().liftOutputPending, 1);
    EXPECT_EQ(f.State().liftBit, 1);
    ASSERT_TRUE(Drain(f));
    EXPECT_EQ(f.State().liftOutputPending, 0);
    EXPECT_EQ(f.State().liftBit, 7);
    EXPECT_EQ(f.State().liftDelay, 250 * CTangentFollower::kStepsPerMs);
    ASSERT_EQ(FeedLine(f, 120.0, 3), 0);
    ASSERT_TRUE(Drain(f));
    const std::vector<kvtsim::OutputRecord> history = Sim().Card(1).OutputHistory();
    ASSERT_FALSE(history.empty());
    bool lifted = false;
    for (const auto& h : history) lifted = lifted || h.word != 0;
    EXPECT_TRUE(lifted);
    EXPECT_EQ(history.back().outputs & (1u << 6), 0u) << "bit 7 lowered last";
    EXPECT_EQ(Sim().Card(1).Outputs() & 1u, 1u) << "bit 1 untouched";
  });
}

// The trim is an offset: a change of it turns the knife once, straight lines after it do not.
TEST(TangentFollower, ATrimTurnsTheKnifeOnce) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f);
    f.SetTune(2.0);
    for (int line = 0; line < 4; ++line) {
      ASSERT_EQ(FeedLine(f, 0.0, 10), 0);
      ASSERT_TRUE(Drain(f));
    }
    EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), 2.0 * kPpd, 1.0);
    f.SetTune(-1.0);
    ASSERT_EQ(FeedLine(f, 0.0, 10), 0);
    ASSERT_TRUE(Drain(f));
    EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), -1.0 * kPpd, 1.0);
  });
}

TEST(TangentFollower, OffItAnswersMinusOneAndSendsNothing) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    f.SetDefaults();
    f.SetLineCount(1);
    EXPECT_EQ(f.FollowLine(Step(50, 0, 1000, true)), CTangentFollower::kFollowingOff);
    EXPECT_EQ(f.FollowCurvePiece(Step(50, 0, 1000, true)), CTangentFollower::kFollowingOff);
    EXPECT_EQ(f.HasOutputPending(), 0);
    EXPECT_TRUE(Sim().Card(1).Packets().empty());
  });
}

// Arc chords: equal arcs of opposite sense turn the knife by equal amounts of opposite sign, and
// a one-piece chord leaves nothing pending.
TEST(TangentFollower, ArcChordsTurnWithTheArc) {
  for (int sense : {1, -1}) {
    kvttest::RunForked([sense] {
      StartCard();
      CTangentFollower f;
      SwitchOn(f);
      // 36 chords of a circle, 3 steps each, starting along +x.
      const double r = 1000.0;
      const int chords = 36;
      for (int c = 0; c < chords; ++c) {
        const double a0 = 2 * 3.14159265358979 * c / chords, a1 = 2 * 3.14159265358979 * (c + 1) / chords;
        const double x0 = r * std::sin(a0), y0 = sense * r * (1 - std::cos(a0));
        const double x1 = r * std::sin(a1), y1 = sense * r * (1 - std::cos(a1));
        const auto dx = static_cast<int32_t>(std::lround((x1 - x0) / 3)), dy = static_cast<int32_t>(std::lround((y1 - y0) / 3));
        f.SetLineCount(3);
        for (int i = 0; i < 3; ++i) {
          TangentSegment s = Step(dx, dy, 500.0, c == 0 && i == 0);
          s.flags = c == 0 ? (i == 0 ? 0x17 : 0x07) : 0x06;
          ASSERT_EQ(f.FollowCurvePiece(s), 0);
        }
        ASSERT_TRUE(Drain(f)) << "chord " << c;
      }
      f.SetLineCount(1);
      TangentSegment last = Step(50, 0, 500.0, false);
      last.flags = 0x06;
      ASSERT_EQ(f.FollowCurvePiece(last), 0);
      EXPECT_EQ(f.IsBusy(), 0) << "a one-piece chord is done at once";
      ASSERT_TRUE(Drain(f));
      const double turned = static_cast<double>(Sim().Axis(kKnife).PhysicalPosition());
      // A whole circle and back to its start heading.
      EXPECT_NEAR(turned, sense * 360.0 * kPpd, 1.0) << sense;
    });
  }
}

// A line longer than the buffer: the text once, -2, and every step still goes out, the line's
// end exact.
TEST(TangentFollower, ALineLongerThanTheBufferLosesNoStep) {
  kvttest::RunForked([] {
    StartCard();
    std::atomic<int> texts{0};
    std::string text;
    platform::SetMessageBoxSink([&](const std::string&, const std::string& t) {
      texts++;
      text = t;
    });
    CTangentFollower f;
    SwitchOn(f);
    const int n = kTangentBufferPieces + 50;
    f.SetLineCount(n);
    int minusTwo = 0;
    int64_t fed = 0;
    for (int i = 0; i < n; ++i) {
      const int r = f.FollowLine(Step(2, 1, 1.0e5, i == 0));
      fed += 2;
      if (r == CTangentFollower::kBufferFull) {
        ++minusTwo;
        ASSERT_TRUE(Drain(f)) << "after step " << i;
      } else {
        ASSERT_EQ(r, 0) << "step " << i;
      }
    }
    ASSERT_TRUE(Drain(f));
    EXPECT_EQ(minusTwo, 1);
    EXPECT_EQ(texts.load(), 1);
    EXPECT_EQ(text, "Tangent Buffer is not enough");
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), fed);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), fed / 2);
    const double heading = std::atan(0.5) * 180.0 / 3.14159265;
    EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), heading * kPpd, 1.0);
    platform::SetMessageBoxSink(nullptr);
  });
}

// Reset in the middle of a line: nothing of it is sent later, and the next line starts clean.
TEST(TangentFollower, ResetForgetsTheLineInHand) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f);
    f.SetLineCount(10);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(f.FollowLine(Step(50, 0, 1000, i == 0)), 0);
    f.Reset();
    EXPECT_EQ(f.IsEnabled(), 0);
    EXPECT_EQ(f.State().buffered, 0);
    SwitchOn(f);
    ASSERT_EQ(FeedLine(f, 90.0, 10), 0);
    ASSERT_TRUE(Drain(f));
    EXPECT_EQ(Sim().Axis(1).PhysicalPosition(), 0);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 100000);
  });
}

}  // namespace

namespace {

// A line cut short (a stop, a count that never filled) leaves nothing in the next line's sums:
// every SEG_LINE_COUNT buffers from its own start.
TEST(TangentFollower, EveryLineCountBuffersFromItsOwnStart) {
  kvttest::RunForked([] {
    StartCard();
    CTangentFollower f;
    SwitchOn(f);
    f.SetLineCount(10);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(f.FollowLine(Step(0, 10000, 200000.0, i == 0)), 0);
    ASSERT_EQ(FeedLine(f, 30.0, 10), 0);
    EXPECT_NEAR(f.State().change, 30.0, 1e-2) << "the heading of the ten steps alone";
    ASSERT_TRUE(Drain(f));
    EXPECT_NEAR(static_cast<double>(Sim().Axis(kKnife).PhysicalPosition()), 30.0 * kPpd, 1.0);
    EXPECT_EQ(Sim().Axis(2).PhysicalPosition(), 10 * 5000);
  });
}

}  // namespace
