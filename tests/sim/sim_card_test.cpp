// The simulator's answers per configuration (each in a fresh process), concurrent requests,
// thread tags, the trace and the protocol log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kvtsim/simulator.h"
#include "platform/thread.h"
#include "sim_client.h"
#include "support/forked_test.h"

namespace {

using simtest::Buffer;
using simtest::Client;

kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Configures the simulator from KVT6430_SIM text before any request, and opens it.
void Start(const char* text, Client& client) {
  // Each case text must parse without a warning, so a misspelt setting fails here and does not
  // quietly test the defaults. A failed ASSERT leaves only this helper; the calling test carries
  // on.
  std::vector<std::string> warnings;
  const kvtsim::SimConfig c = kvtsim::ParseConfig(text, &warnings);
  ASSERT_TRUE(warnings.empty()) << text;
  ASSERT_TRUE(Sim().Configure(c)) << text;
  ASSERT_TRUE(client.Open()) << text;
}

uint32_t CardNumberOf(Client& client, uint32_t device) {
  // The switch field counts downwards: 7 means card 1 and 0 means card 8. A failed read is taken
  // as 0 and therefore also gives 8.
  return 8 - simtest::SwitchField(client.ReadRegister(device, simtest::kSfrInputs).value_or(0));
}

// What start-up reads, per configuration.
struct StartupCase {
  const char* config;
  // The answer to the count request, which need not match the cards present: "countword=0xFF"
  // answers 255 with one card.
  uint32_t countWord;
  std::vector<uint32_t> cardNumbers;  // by device index, from the switch field
  std::array<uint32_t, 3> driver = {1, 0, 4};
  uint32_t cardVersion = 0x00010000;  // of device 1
};

TEST(SimCard, StartupConfigurationsGiveTheirAnswers) {
  // A switch list shorter than the card count covers the first devices only, and the rest keep
  // their own position as number: "cards=3;switch=3" gives 3, 2, 3, with a duplicate. Rows that
  // leave out the last fields use the defaults in StartupCase.
  const std::vector<StartupCase> cases = {
      {"cards=1", 1, {1}},
      {"cards=0", 0, {}},
      {"countword=0xFF", 0xFF, {1}},
      {"cards=5", 5, {1, 2, 3, 4, 5}},
      {"cards=1;switch=2", 1, {2}},
      {"cards=2;switch=1,3", 2, {1, 3}},
      {"cards=2;switch=2,3", 2, {2, 3}},
      {"cards=2;switch=2,1", 2, {2, 1}},
      {"cards=1;switch=5", 1, {5}},
      {"cards=3;switch=3", 3, {3, 2, 3}},
      {"cards=8;switch=8,7,6,5,4,3,2,1", 8, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"driver=1.0.5", 1, {1}, {1, 0, 5}},
      {"cardver=0x01010000", 1, {1}, {1, 0, 4}, 0x01010000},
  };
  for (const StartupCase& c : cases) {
    SCOPED_TRACE(std::string("KVT6430_SIM=") + c.config);
    // The simulator is one object per process and refuses a new configuration once it has served
    // requests, so each row needs a process of its own.
    kvttest::RunForked([&] {
      Client client;
      Start(c.config, client);
      EXPECT_EQ(client.CardCount(), c.countWord);
      const auto v = client.DriverVersion();
      ASSERT_TRUE(v);
      EXPECT_EQ(*v, c.driver);
      for (size_t d = 1; d <= c.cardNumbers.size(); ++d) {
        // Devices are numbered from 1 while the vector starts at 0.
        EXPECT_EQ(CardNumberOf(client, static_cast<uint32_t>(d)), c.cardNumbers[d - 1]) << "device " << d;
        EXPECT_EQ(client.SelfTest(static_cast<uint32_t>(d)), 4) << "device " << d;
      }
      if (!c.cardNumbers.empty()) {
        EXPECT_EQ(client.ReadRegister(1, simtest::kVersionRegister), c.cardVersion);
      }
      // No device beyond the cards: the request fails.
      EXPECT_FALSE(client.ReadRegister(static_cast<uint32_t>(c.cardNumbers.size() + 1), 0));
      // The one entry comes from the request to the absent device just above, so none of the
      // earlier requests broke the protocol.
      EXPECT_EQ(Sim().Protocol().Count(), 1u) << Sim().Protocol().Report();
    });
  }
}

// Self-test outcomes under read scripts, as start-up sees them.
struct SelfTestCase {
  const char* name;
  uint32_t device;
  uint32_t offset;                // scripted register
  std::vector<int64_t> values;    // the next reads
  // Counting stops at the first channel that fails: a failure on channel 3 gives 2, even though
  // channel 4 is sound.
  int passing;                    // channels that pass, in order
};

TEST(SimCard, ReadScriptsDecideTheSelfTest) {
  // Six mismatches in ten reads fail a channel, while five still pass, as the third row shows. In
  // the fourth row ten matching values use up the first pattern's reads, and the six zeros then
  // miss the second pattern, leaving 3 passing channels.
  const std::vector<SelfTestCase> cases = {
      {"channel 3 mismatches 6 of 10", 1, 256, {0, 0, 0, 0, 0, 0}, 2},
      {"channel 1 mismatches 6 of 10", 1, 0, {1, 2, 3, 4, 5, 6}, 0},
      {"channel 2 mismatches exactly 5", 1, 128, {-1, -1, -1, -1, -1}, 4},
      {"channel 4 mismatches on the second pattern", 1, 384,
       {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA,
        0xAAAAAAAA, 0xAAAAAAAA, 0, 0, 0, 0, 0, 0},
       3},
      {"second card, channel 2", 2, 128, {7, 7, 7, 7, 7, 7, 7}, 1},
  };
  for (const SelfTestCase& c : cases) {
    SCOPED_TRACE(c.name);
    kvttest::RunForked([&] {
      Client client;
      Start("cards=2", client);
      Sim().ScriptReads(static_cast<int>(c.device), c.offset, c.values);
      EXPECT_EQ(client.SelfTest(c.device), c.passing);
      // Nothing left over means the self-test really consumed each scripted value, so the row
      // tested the number of mismatches it names.
      EXPECT_EQ(Sim().PendingScriptedReads(), 0u);
      // Scripts are tied to one device, so the other card must still pass on all four channels.
      const int other = c.device == 1 ? 2 : 1;
      EXPECT_EQ(client.SelfTest(static_cast<uint32_t>(other)), 4);
      EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
    });
  }
}

KVT_FORK_TEST(SimCard, AFailedSwitchReadAndOtherInjectedFailures) {
  Client client;
  Start("cards=2;switch=2,1", client);
  // The count of 1 makes only the next matching read fail. The one after it succeeds and gives
  // card number 2, the first entry of the switch list.
  Sim().FailRequests({.kind = 6, .device = 1, .offset = 524}, 1);
  EXPECT_FALSE(client.ReadRegister(1, simtest::kSfrInputs)) << "start-up reads 0: card number 8";
  EXPECT_EQ(CardNumberOf(client, 1), 2u);

  // With only the kind given, any count request matches; two fail and the third is answered.
  Sim().FailRequests({.kind = 1}, 2);
  EXPECT_FALSE(client.CardCount());
  EXPECT_FALSE(client.CardCount());
  EXPECT_EQ(client.CardCount(), 2u);

  // For this kind the offset filter is compared with the port in word 1, so 0x378 fails while
  // 0x379 goes through.
  Sim().FailRequests({.kind = 5, .offset = 0x378});
  Buffer port = simtest::Request(5);
  port[simtest::kWord1] = 0x378;
  port[simtest::kWord2] = 1;
  EXPECT_FALSE(client.Send(port));
  port[simtest::kWord1] = 0x379;
  EXPECT_TRUE(client.Send(port));
  // The failed write left this port at 0xFF, whereas the next port took the value 1.
  EXPECT_EQ(Sim().Port(0x378), 0xFF);
  EXPECT_EQ(Sim().Port(0x379), 1);

  // This failure is limited to worker threads, and the test's own thread counts as a caller.
  Sim().FailRequests({.kind = 7, .thread = kvtsim::ThreadFilter::Worker});
  EXPECT_TRUE(client.WriteRegister(1, 0, 5)) << "the caller is not the worker";
  // Injected failures are not protocol errors, so the log stays empty.
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimCard, UnplugFailsEveryLaterRequest) {
  Client client;
  Start("cards=1", client);
  EXPECT_TRUE(client.DriverVersion());
  Sim().Unplug();
  EXPECT_FALSE(client.DriverVersion());
  EXPECT_FALSE(client.WriteRegister(1, 0, 1));
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(simtest::kCardClass).empty());
  Client late;
  EXPECT_FALSE(late.Open());
  const auto t = Sim().trace().All();
  // One request before the unplugging and two after it: failed requests are recorded as well,
  // while the client that could not open adds nothing.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].result, kvtsim::RequestResult::Unplugged);
  EXPECT_TRUE(Sim().Protocol().Clean());
}

KVT_FORK_TEST(SimCard, ConfigureIsRefusedOnceRequestsWereServed) {
  kvtsim::SimConfig bad;
  bad.cards = 12;
  // Twelve cards are refused, but the refusal changes nothing: Start can still configure the
  // simulator afterwards.
  EXPECT_FALSE(Sim().Configure(bad));
  Client client;
  Start("cards=2", client);
  EXPECT_EQ(Sim().CardCount(), 2);
  EXPECT_TRUE(client.CardCount());
  kvtsim::SimConfig three;
  three.cards = 3;
  // A request has been served by now, so even a valid configuration is refused and the count stays
  // at 2.
  EXPECT_FALSE(Sim().Configure(three));
  EXPECT_EQ(client.CardCount(), 2u);
}

KVT_FORK_TEST(SimCard, StaticCardRegistersAtPowerOn) {
  Client client;
  Start("cards=1;switch=1", client);
  struct Expected {
    uint32_t offset, value;
  };
  // Channels lie 128 bytes apart, so 128 + 60 is the status of channel 2. In the entry for 524 the
  // top part is 7 shifted left by 26 bits, and 8 - 7 gives card 1.
  const Expected registers[] = {
      {60, 1},                  // status: done, no input active
      {128 + 60, 1},
      {44, 0},                  // speed at rest
      {56, 0},                  // mode
      {512, 0},                 // control
      {516, 0xFFFF},            // general inputs, all at the idle level
      {520, 0xFFFFFF},          // outputs all off
      {524, 0x1C000000 | 0x03FFFFFF},  // switch field 7 (card 1) over idle inputs
      {528, 0xFFFFFFFF},        // signal configuration
      {1012, 0},                // FIFO status
      {1020, 0x00010000},
  };
  for (const Expected& r : registers)
    EXPECT_EQ(client.ReadRegister(1, r.offset), r.value) << "offset " << r.offset;

  // Registers the card drives take no writes; the version and inputs are read-only.
  for (uint32_t offset : {44u, 12u, 108u, 516u, 524u, 1012u, 1020u}) {
    const uint32_t before = *client.ReadRegister(1, offset);
    // The write request itself succeeds; it just has no effect on the register.
    ASSERT_TRUE(client.WriteRegister(1, offset, 0x12345678));
    EXPECT_EQ(client.ReadRegister(1, offset), before) << "offset " << offset;
  }
  // Status keeps done; the done source keeps only its enables.
  ASSERT_TRUE(client.WriteRegister(1, 60, 0));
  EXPECT_EQ(client.ReadRegister(1, 60), 1u);
  ASSERT_TRUE(client.WriteRegister(1, 64, 0xFFFF));
  // Of the 0xFFFF written, bits 9 to 15 are kept and bits 0 to 8 are dropped.
  EXPECT_EQ(client.ReadRegister(1, 64), 0xFE00u);
  // Output command words: set the 1 bits, clear the 0 bits, or a plain value.
  const std::pair<uint32_t, uint32_t> outputs[] = {
      {0x02FFFFFB, 0xFFFFFB}, {0x03000004, 0xFFFFFF}, {0x02FFFF00, 0xFFFF00}, {0x0300000F, 0xFFFF0F},
      {0x00123456, 0x123456}, {0xFFFFFFFF, 0xFFFFFF}};
  // The rows build on each other, so their order matters. From all ones, 0x02FFFFFB clears bit 2
  // and 0x03000004 sets it again; 0x02FFFF00 clears the low eight bits and 0x0300000F sets the
  // lowest four, giving 0xFFFF0F. With any other top byte used here, the low 24 bits are stored as
  // they are.
  for (auto [word, after] : outputs) {
    ASSERT_TRUE(client.WriteRegister(1, 520, word));
    EXPECT_EQ(client.ReadRegister(1, 520), after) << std::hex << word;
  }
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimCard, ConcurrentRequestsAreEachAnsweredInTheirOwnBuffer) {
  Client client;
  Start("cards=2", client);
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread owns one register: device 1 or 2, a channel and an offset of its own.
      const uint32_t device = 1 + t % 2;
      // Odd and even threads use different devices, and t / 2 picks the channel: thread 5 gets
      // device 2 and offset 2 * 128 + 32 = 288, on channel 3. No two threads share a register, so
      // each must read back its own value.
      const uint32_t offset = static_cast<uint32_t>((t / 2) * 128 + 32);
      for (int i = 0; i < kRounds; ++i) {
        // The thread number fills the top byte and the round the bits below: thread 5, round 3
        // writes 0x05000003, so a stray value also tells whose it was.
        const uint32_t value = static_cast<uint32_t>(t) << 24 | static_cast<uint32_t>(i);
        Buffer w = simtest::WriteRegisterRequest(device, offset, value);
        // Send puts the answer into the request's own buffer. A write returns its value in word 3,
        // a read returns the value in word 1 and the offset in word 2, and the version request
        // returns 1 and 4 in words 1 and 3.
        if (!client.Send(w) || w[simtest::kWord3] != value) ++wrong;
        Buffer r = simtest::ReadRegisterRequest(device, offset);
        if (!client.Send(r) || r[simtest::kWord1] != value || r[simtest::kWord2] != offset) ++wrong;
        Buffer v = simtest::Request(0);
        if (!client.Send(v) || v[simtest::kWord1] != 1 || v[simtest::kWord3] != 4) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  const auto all = Sim().trace().All();
  // 8 threads, 2000 rounds and 3 requests make 48000 records; the trace must be keeping all of
  // them for this to hold.
  EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds * 3));
  // Sequence numbers rise by exactly one, so records are neither missing nor out of order despite
  // the concurrency.
  for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i].seq, all[i - 1].seq + 1);
  EXPECT_TRUE(Sim().Protocol().Clean()) << Sim().Protocol().Report();
}

KVT_FORK_TEST(SimCard, WorkerThreadsAreTaggedAndCallerScriptsSkipThem) {
  Client client;
  Start("cards=1", client);
  // Both values wait for a caller's read of this register; the worker's 200 reads of the same
  // register must pass them by.
  Sim().ScriptReads(1, 60, {-1, -1}, kvtsim::ThreadFilter::Caller);
  std::atomic<int> workerSawScript{0};
  platform::Thread worker;
  std::atomic<bool> done{false};
  // The reads run on a platform::Thread because the trace tags such threads as workers.
  ASSERT_TRUE(worker.Start([&](platform::Thread&) {
    for (int i = 0; i < 200; ++i)
      if (client.ReadRegister(1, 60) != 1u) ++workerSawScript;
    done = true;
  }));
  while (!done) std::this_thread::yield();
  worker.StopAndWait();
  EXPECT_EQ(workerSawScript.load(), 0);
  // Both scripted values are still waiting. The caller's next two reads take them, with -1
  // appearing as 0xFFFFFFFF, and the third sees the real status of 1 again.
  EXPECT_EQ(Sim().PendingScriptedReads(), 2u);
  EXPECT_EQ(client.ReadRegister(1, 60), 0xFFFFFFFFu);
  EXPECT_EQ(client.ReadRegister(1, 60), 0xFFFFFFFFu);
  EXPECT_EQ(client.ReadRegister(1, 60), 1u);
  const auto t = Sim().trace().All();
  EXPECT_EQ(t.Thread(kvtsim::ThreadTag::Worker).size(), 200u);
  EXPECT_EQ(t.Thread(kvtsim::ThreadTag::Caller).size(), 3u);
  EXPECT_NE(t.Thread(kvtsim::ThreadTag::Worker)[0].Text().find(" worker R dev1 +0x3C ch1 STATUS -> 0x00000001"),
            std::string::npos)
      << t.Thread(kvtsim::ThreadTag::Worker)[0].Text();
}

KVT_FORK_TEST(SimCard, TraceMarksFiltersAndDigests) {
  Client client;
  Start("cards=2", client);
  // Each run sends four requests: two writes, one read and one parameter request. The argument
  // changes only the value of the second write.
  auto script = [&](uint32_t value) {
    client.WriteRegister(1, 56, 0x79300);
    client.WriteRegister(2, 128 + 56, value);
    client.ReadRegister(2, 128 + 56);
    Buffer p = simtest::Request(19);
    p[simtest::kWord1] = 1;
    p[simtest::kWord2] = 1000;
    client.Send(p);
  };
  // A mark is the sequence number the next request will get, and Since includes the record with
  // that number.
  const uint64_t m1 = Sim().trace().Mark();
  script(0x79301);
  const uint64_t m2 = Sim().trace().Mark();
  script(0x79301);
  const uint64_t m3 = Sim().trace().Mark();
  script(0x79300);
  const auto first = Sim().trace().Since(m1);
  // Since runs up to the present and not to the next mark: three runs of four requests give 12
  // records here, and only the last list is a single run.
  ASSERT_EQ(first.size(), 12u);
  const auto second = Sim().trace().Since(m2);
  const auto third = Sim().trace().Since(m3);
  ASSERT_EQ(third.size(), 4u);
  // Equal write sequences give equal digests whatever their sequence numbers and clocks.
  const kvtsim::TraceList secondOnly(std::vector<kvtsim::TraceRecord>(second.begin(), second.begin() + 4));
  const kvtsim::TraceList firstOnly(std::vector<kvtsim::TraceRecord>(first.begin(), first.begin() + 4));
  EXPECT_EQ(firstOnly.Digest(), secondOnly.Digest());
  // The third run wrote 0x79300 where the second wrote 0x79301, and that one value must change the
  // digest.
  EXPECT_NE(secondOnly.Digest(), third.Digest());
  EXPECT_EQ(firstOnly.Digest(), firstOnly.WritesOnly().Digest()) << "reads do not count";

  // The parameter request counts as a write, so each run contributes three: 3 * 3 = 9.
  EXPECT_EQ(first.WritesOnly().size(), 9u);
  EXPECT_EQ(first.Kind(19).size(), 3u);
  // Register takes the offset within a channel, so 56 also matches 128 + 56 on channel 2: two
  // writes and a read in each of three runs.
  EXPECT_EQ(first.Register(56).size(), 9u);
  EXPECT_EQ(first.Register(56).Channel(2).Device(2).ReadsOnly().size(), 3u);
  EXPECT_EQ(first.Register(56).Channel(1).size(), 3u);
  const std::string text = third.Text();
  EXPECT_NE(text.find("caller W dev2 +0x38 ch2 MODE 0x00079300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("caller R dev2 +0x38 ch2 MODE -> 0x00079300\n"), std::string::npos) << text;
  EXPECT_NE(text.find("caller SET_PARAMETER 1 1000 -> 1\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("#", 0), 0u);

  // With room for ten records, the 25 reads push out the oldest ones and raise the overflow flag.
  Sim().trace().SetCapacity(10);
  for (int i = 0; i < 25; ++i) client.ReadRegister(1, 1020);
  EXPECT_TRUE(Sim().trace().Overflowed());
  const auto kept = Sim().trace().All();
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept[9].seq + 1, Sim().trace().Mark());
  // The start is included, so records 5 to 9 of the ten kept are returned, which makes five.
  EXPECT_EQ(Sim().trace().Since(kept[5].seq).size(), 5u);
  Sim().trace().Clear();
  // Clearing removes the records and resets the overflow flag too.
  EXPECT_FALSE(Sim().trace().Overflowed());
  EXPECT_TRUE(Sim().trace().All().empty());
}

KVT_FORK_TEST(SimCard, ProtocolLogKeepsTenThousandEntriesAndCountsTheRest) {
  Client client;
  Start("cards=1", client);
  EXPECT_TRUE(Sim().Protocol().Clean());
  Buffer b = simtest::Request(0);
  // A count word of 9 where 4 is expected makes each send add one protocol entry.
  b[simtest::kWordCount] = 9;
  for (int i = 0; i < 10002; ++i) {
    // Send may write its answer into the buffer, so each request starts from a fresh copy of the
    // faulty one.
    Buffer copy = b;
    client.Send(copy);
  }
  EXPECT_FALSE(Sim().Protocol().Clean());
  // Count goes on past the capacity while Entries does not: of 10002 entries, 10000 are kept and
  // the report mentions the other 2.
  EXPECT_EQ(Sim().Protocol().Count(), 10002u);
  const auto entries = Sim().Protocol().Entries();
  ASSERT_EQ(entries.size(), kvtsim::ProtocolLog::kCapacity);
  EXPECT_EQ(entries[0].seq, 1u);
  EXPECT_NE(entries[0].text.find("count word 9, expected 4"), std::string::npos) << entries[0].text;
  const std::string report = Sim().Protocol().Report();
  EXPECT_EQ(report.rfind("#1 t=", 0), 0u);
  EXPECT_NE(report.find("(2 more entries not kept)"), std::string::npos);
  Sim().Protocol().Clear();
  EXPECT_TRUE(Sim().Protocol().Clean());
  EXPECT_EQ(Sim().Protocol().Report(), "");
}

TEST(SimCard, TraceFileIsWrittenAtExit) {
  // The file is written when the forked process ends, so it can only be read after RunForked has
  // returned the directory that process worked in.
  const std::string dir = kvttest::RunForked([] {
    kvtsim::SimConfig c;
    c.tracePath = "requests.txt";
    ASSERT_TRUE(Sim().Configure(c));
    Client client;
    ASSERT_TRUE(client.Open());
    client.WriteRegister(1, 0, 0xAAAAAAAA);
    client.ReadRegister(1, 0);
  });
  const std::string text = kvttest::ReadFile(dir + "/requests.txt");
  EXPECT_NE(text.find("#1 t="), std::string::npos) << text;
  EXPECT_NE(text.find(" caller W dev1 +0x0 ch1 PULSES 0xAAAAAAAA\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" caller R dev1 +0x0 ch1 PULSES -> 0xAAAAAAAA\n"), std::string::npos) << text;
}

KVT_FORK_TEST(SimCard, ViewsOfAbsentCardsAnswerZero) {
  Client client;
  Start("cards=1", client);
  // Views of cards, axes or channels that do not exist can be asked without failing; they report
  // Exists as false and their values as 0.
  EXPECT_FALSE(Sim().Card(2).Exists());
  EXPECT_EQ(Sim().Card(2).Register(0), 0u);
  EXPECT_EQ(Sim().Card(0).Number(), 0);
  EXPECT_FALSE(Sim().CardByNumber(3).Exists());
  EXPECT_FALSE(Sim().Axis(5).Exists());
  EXPECT_FALSE(Sim().Axis(0).Exists());
  EXPECT_FALSE(Sim().Axis(1000).Exists());
  EXPECT_FALSE(Sim().Card(1).Channel(5).Exists());
  // Offset 130 lies past the channel's 128 bytes and is no multiple of 4, so the view answers 0;
  // the status at 60 shows that the same axis does answer valid offsets.
  EXPECT_EQ(Sim().Axis(1).Register(130), 0u);
  EXPECT_EQ(Sim().Axis(1).Register(60), 1u);
  // One card carries four axes, so axis 4 exists while axis 5 above does not.
  EXPECT_TRUE(Sim().Axis(4).Exists());
  EXPECT_EQ(Sim().Card(1).Register(4093), 0u);
  EXPECT_TRUE(Sim().Card(1).Packets().empty());
}

}  // namespace

namespace {

KVT_FORK_TEST(SimCard, ConfiguringNoDeviceBeforeTheFirstLookHidesIt) {
  kvtsim::SimConfig none;
  // Has to be set before anything enumerates the devices; the list is then empty and no client can
  // open the card.
  none.present = false;
  ASSERT_TRUE(Sim().Configure(none));
  EXPECT_TRUE(platform::EnumeratePresentInterfaces(simtest::kCardClass).empty());
  Client client;
  EXPECT_FALSE(client.Open());
  EXPECT_FALSE(Sim().Present());
}

}  // namespace
