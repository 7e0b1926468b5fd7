#include <gtest/gtest.h>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/HexText.h"
#include "link/ValueFormat.h"
#include "support/answers.h"
#include "support/frames.h"
#include "support/link_internals.h"

using namespace kelvara;
using kelvara::test::hexOf;

namespace {

class Drive : public ::testing::Test {
 protected:
  TDeviceClass& make(const char* type, uint8_t station = 1) {
    devices.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), QString::asprintf("%02X", station)));
    devices.back()->setsType(QString::fromUtf8(type));
    return *devices.back();
  }
  // The command queued last, as its seven bytes (or "" when nothing).
  std::string queued() {
    if (comm.queuedCommands().empty()) return "";
    const CommandItem it = comm.queuedCommands().back();
    test::LinkInternals::commandQueue(comm).clear();
    return hexOf(it.bytes.data(), it.size);
  }
  // Stores a read answer for `reg` as the scheduler hands it to RecePro.
  void answer(TDeviceClass& d, uint16_t reg, std::vector<uint16_t> words) {
    d.RecePro(test::readAnswer(d.DevID(), reg, words));
  }
  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> devices;
};

}  // namespace

TEST_F(Drive, CommandsQueueTheFamilysControlValue) {
  // Expected items (station 1, function 6, register, value, tag) per model,
  // "" when nothing is queued.
  struct Case {
    const char* type;
    const char* run;
    const char* rev;
    const char* fwdJog;
    const char* revJog;
    const char* stop;
    const char* coast;
    const char* load;
  };
  const Case cases[] = {
      {"V7111", "01 06 20 00 00 01 02", "01 06 20 00 00 02 00", "01 06 20 00 00 03 02", "01 06 20 00 00 04 02",
       "01 06 20 00 00 06 02", "01 06 20 00 00 05 00", ""},
      {"MV411X", "01 06 20 00 00 0A 02", "01 06 20 00 00 06 00", "", "", "01 06 20 00 00 01 01", "01 06 20 00 00 01 00",
       ""},
      {"MV411", "01 06 20 00 00 0A 02", "01 06 20 00 00 06 00", "", "", "01 06 20 00 00 01 01", "01 06 20 00 00 01 00",
       ""},
      {"K8111X", "01 06 20 00 00 0A 02", "01 06 20 00 00 06 00", "", "", "01 06 20 00 00 01 01", "01 06 20 00 00 01 00",
       ""},
      {"K8111DJX", "01 06 20 00 00 0A 02", "01 06 20 00 00 06 00", "", "", "01 06 20 00 00 01 01",
       "01 06 20 00 00 01 00", ""},
      {"RW911X", "01 06 20 00 00 0A 02", "01 06 20 00 00 06 00", "", "", "01 06 20 00 00 01 01", "01 06 20 00 00 01 00",
       "01 06 20 00 00 20 00"},
      {"YR711X", "01 06 20 00 00 01 02", "01 06 20 00 00 02 00", "01 06 20 00 00 03 02", "01 06 20 00 00 04 02",
       "01 06 20 00 00 06 02", "01 06 20 00 00 05 00", ""},
  };
  for (const Case& c : cases) {
    TDeviceClass& d = make(c.type);
    // Queued when an item is expected, else not one the family takes.
    const auto result = [](const char* item) { return *item ? CommandResult::Queued : CommandResult::NotOffered; };
    EXPECT_EQ(d.Run().kind, CommandResult::Queued) << c.type;
    EXPECT_EQ(queued(), c.run) << c.type;
    EXPECT_EQ(d.RunRev().kind, CommandResult::Queued) << c.type;
    EXPECT_EQ(queued(), c.rev) << c.type;
    EXPECT_EQ(d.FWDJog().kind, result(c.fwdJog)) << c.type;
    EXPECT_EQ(queued(), c.fwdJog) << c.type;
    EXPECT_EQ(d.REVJog().kind, result(c.revJog)) << c.type;
    EXPECT_EQ(queued(), c.revJog) << c.type;
    EXPECT_EQ(d.Stop().kind, CommandResult::Queued) << c.type;
    EXPECT_EQ(queued(), c.stop) << c.type;
    EXPECT_EQ(d.StopFree().kind, CommandResult::Queued) << c.type;
    EXPECT_EQ(queued(), c.coast) << c.type;
    EXPECT_EQ(d.addLoad().kind, result(c.load)) << c.type;
    EXPECT_EQ(queued(), c.load) << c.type;
  }
}

TEST_F(Drive, CommandsGoToTheDrivesStation) {
  TDeviceClass& d = make("V7111", 0x2A);
  d.Stop();
  EXPECT_EQ(queued(), "2A 06 20 00 00 06 02");
}

TEST_F(Drive, ResetOnlyWithAFault) {
  struct Case {
    const char* type;
    const char* item;
  };
  const Case cases[] = {
      {"V7111", "01 06 20 00 00 07 00"},
      {"MV411X", "01 06 20 00 00 10 00"},
      {"RW911X", "01 06 20 00 00 10 00"},
      {"YR711X", "01 06 0D 01 00 01 00"},
  };
  for (const Case& c : cases) {
    TDeviceClass& d = make(c.type);
    EXPECT_EQ(d.Reset().kind, CommandResult::NotOffered) << c.type;
    EXPECT_EQ(queued(), "");
    d.setFault(9);
    EXPECT_EQ(d.Reset().kind, CommandResult::Queued) << c.type;
    EXPECT_EQ(queued(), c.item) << c.type;
    EXPECT_EQ(d.Fault(), 0);
  }
}

TEST_F(Drive, RefusedResetKeepsTheFault) {
  TDeviceClass& d = make("V7111");
  ASSERT_TRUE(comm.QueueCommand(1, 6, 0x2000, 5, 0));  // the same request is already waiting
  d.setFault(4);
  EXPECT_TRUE(d.Reset().refused());
  EXPECT_EQ(d.Fault(), 4);
}

// A command the queue refuses says so, whatever the family, and adds nothing:
// the caller tells the user rather than guessing from the queue.
TEST_F(Drive, CommandsTheQueueRefusesSaySo) {
  struct Case {
    const char* name;
    CommandResult (TDeviceClass::*command)();
  };
  const Case cases[] = {
      {"run", &TDeviceClass::Run},
      {"reverse", &TDeviceClass::RunRev},
      {"forward jog", &TDeviceClass::FWDJog},
      {"reverse jog", &TDeviceClass::REVJog},
      {"reset", &TDeviceClass::Reset},
  };
  for (const char* type : {"V7111", "YR711X"}) {
    TDeviceClass& d = make(type);
    d.setFault(3);
    // Full of reads of other registers.
    for (uint16_t reg = 0x100; comm.commandQueueSize() < static_cast<size_t>(CommLayer::kCommandQueueLimit); ++reg)
      ASSERT_TRUE(comm.QueueCommand(1, 0x03, reg, 1, 0));
    for (const Case& c : cases) {
      const CommandResult r = (d.*c.command)();
      EXPECT_TRUE(r.refused()) << type << " " << c.name;
      EXPECT_FALSE(r) << type << " " << c.name;
      EXPECT_EQ(comm.commandQueueSize(), static_cast<size_t>(CommLayer::kCommandQueueLimit)) << c.name;
    }
    EXPECT_EQ(d.Fault(), 3) << type;  // the refused reset left it showing
    // A stop or a free stop is never refused: it goes in front of them all.
    for (CommandResult (TDeviceClass::*stop)() : {&TDeviceClass::Stop, &TDeviceClass::StopFree}) {
      EXPECT_TRUE((d.*stop)().queued()) << type;
      EXPECT_TRUE(comm.queuedCommands().front().stop) << type;
    }
    // The free stop took the place of the stop given before it.
    EXPECT_EQ(comm.commandQueueSize(), static_cast<size_t>(CommLayer::kCommandQueueLimit) + 1) << type;
    test::LinkInternals::commandQueue(comm).clear();
  }
  // A second run while the first still waits is refused too, hint and all.
  TDeviceClass& v = make("V7111");
  ASSERT_TRUE(v.Run().queued());
  const CommandResult again = v.Run();
  EXPECT_TRUE(again.refused());
  EXPECT_EQ(again.hint, QStringLiteral("Please set P0.02 = 2"));
}

TEST_F(Drive, RunHintWhenNotCommandedOverTheLink) {
  TDeviceClass& v = make("V7111");
  EXPECT_EQ(v.Run().hint, QStringLiteral("Please set P0.02 = 2"));  // never read counts as not 2
  v.updateVL(0xF002, 1, 0);
  EXPECT_EQ(v.Run().hint, QStringLiteral("Please set P0.02 = 2"));
  EXPECT_EQ(queued(), "01 06 20 00 00 01 02");  // queued anyway
  v.updateVL(0xF002, 2, 0);
  EXPECT_EQ(v.Run().hint, QString());

  TDeviceClass& m = make("K8111DJX");
  comm.FunPrefix = QStringLiteral("F");
  EXPECT_EQ(m.Run().hint, QStringLiteral("Please set F102 = 2"));
  m.updateVL(102, 2, 0);
  EXPECT_EQ(m.Run().hint, QString());

  TDeviceClass& r = make("RW911X");
  EXPECT_EQ(r.Run().hint, QString());
}

TEST_F(Drive, ReadAnswersFillTheValueList) {
  TDeviceClass& d = make("V7111");
  test::LinkInternals::counters(comm).second = 77;
  answer(d, 0x1000, {500, 0x8001});
  ASSERT_EQ(d.vL.size(), 2u);
  EXPECT_EQ(d.vL[0].a, 0x1000);
  EXPECT_EQ(d.vL[0].v, 500);
  EXPECT_EQ(d.vL[1].a, 0x1001);
  EXPECT_EQ(d.vL[1].v, 0x8001);
  EXPECT_EQ(d.vL[1].s, 77);
  EXPECT_EQ(d.LastReceive(), 77);

  // An answer without a word for every register asked for stores nothing.
  const LinkAnswer shortAnswer = test::answerTo(test::readRequest(d.DevID(), 0x3000, 3), {d.DevID(), 0x03, 2, 0, 7});
  d.RecePro(shortAnswer);
  EXPECT_EQ(d.vL.size(), 2u);
  const TMess* m = comm.messages.GetMessage(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sName, QStringLiteral("no find CMD Addr=3000"));
  EXPECT_EQ(m->bType, 30);
  EXPECT_EQ(m->sInfo, BytesToHexSpaced(shortAnswer.frame.data(), shortAnswer.frame.size()));

  // Write echoes only stamp the time of the answer.
  test::LinkInternals::counters(comm).second = 80;
  d.RecePro(test::writeEcho(d.DevID(), 0x2000, 1));
  EXPECT_EQ(d.LastReceive(), 80);
  EXPECT_EQ(d.vL.size(), 2u);
}

TEST_F(Drive, StateFromRunningValue) {
  TDeviceClass& d = make("V7111");
  answer(d, 0x7000, {0});
  EXPECT_EQ(d.findStateChange(0x7000), 0);  // 0 -> 0 changes nothing
  answer(d, 0x7000, {500});
  EXPECT_EQ(d.findStateChange(0x7000), kRunStopChanged);
  EXPECT_EQ(d.State(), 1);  // was 9 (off-line): now running
  EXPECT_EQ(d.RunHz(), 500);
  answer(d, 0x7000, {0});
  EXPECT_EQ(d.findStateChange(0x7000), kRunStopChanged);
  EXPECT_EQ(d.State(), 3);
  EXPECT_EQ(d.findStateChange(0x7001), 0);  // not a state register
}

TEST_F(Drive, StateByRegisterBlock) {
  // 0x1000 running value, 0x3000 state, 0x8000 fault.
  TDeviceClass& d = make("V7111");
  EXPECT_EQ(d.findStateChange(0x3000), 0);  // not read yet
  answer(d, 0x3000, {2});
  EXPECT_EQ(d.findStateChange(0x3000), kStateChanged);
  EXPECT_EQ(d.getState(true), QStringLiteral("REV"));
  answer(d, 0x8000, {14});
  EXPECT_EQ(d.findStateChange(0x8000), kFaultChanged);
  EXPECT_EQ(d.Fault(), 14);
  answer(d, 0x1000, {2500});
  EXPECT_EQ(d.findStateChange(0x1000), kRunStopChanged);
  EXPECT_EQ(d.State(), 2);  // a known running state is kept when the drive starts

  // Registers 19..28: fault in 27, state in the entry after it.
  TDeviceClass& m = make("MV411X");
  std::vector<uint16_t> block(10, 0);
  block[27 - 19] = 5;
  block[28 - 19] = 2;
  answer(m, 19, block);
  EXPECT_EQ(m.findStateChange(19), kFaultChanged | kStateChanged);
  EXPECT_EQ(m.getState(false), QStringLiteral("正转"));
  EXPECT_EQ(m.Fault(), 5);

  // The compressor reads running value, state and fault from one block at 0.
  TDeviceClass& r = make("RW911X");
  std::vector<uint16_t> rw(15, 0);
  rw[2] = 300;
  rw[2 + 8] = 11;
  rw[2 + 12] = 3;
  answer(r, 0, rw);
  EXPECT_EQ(r.findStateChange(0), kRunStopChanged | kStateChanged | kFaultChanged);
  EXPECT_EQ(r.RunHz(), 300);
  EXPECT_EQ(r.getState(true), QStringLiteral("ready"));  // the state read wins over the guess
  EXPECT_EQ(r.Fault(), 3);
  answer(r, 19, block);
  EXPECT_EQ(r.findStateChange(27), 0);  // not its fault block

  // Other models use only the running value of register 2.
  TDeviceClass& k = make("K8111DJX");
  answer(k, 0, rw);
  EXPECT_EQ(k.findStateChange(2), kRunStopChanged);
  EXPECT_EQ(k.Fault(), 0);

  // On a general drive register 27 is a setting (P0.27): a read of it (a
  // parameter list's) is no fault.
  TDeviceClass& g = make("V7111");
  answer(g, 19, std::vector<uint16_t>(10, 127));
  EXPECT_EQ(g.findStateChange(19), 0);
  EXPECT_EQ(g.findStateChange(27), 0);
  EXPECT_EQ(g.Fault(), 0);
}

TEST_F(Drive, StateTextsByFamily) {
  struct Case {
    const char* type;
    uint16_t state;
    const char* zh;
    const char* en;
  };
  const Case cases[] = {
      {"V7111", 0, "运行", "Running"},
      {"V7111", 3, "停机", "Stop"},
      {"V7111", 8, "故障", "fault"},
      {"V7111", 9, "断线", "off-line"},
      {"MV411X", 1, "停机", "Stop"},
      {"MV411X", 2, "正转", "Running"},
      {"MV411X", 3, "反转", "REV"},
      {"MV411X", 9, "断线", "off-line"},
      {"K8111DJX", 1, "正转", "Running"},
      {"K8111DJX", 2, "反转", "REV"},
      {"K8111DJX", 8, "断线", "off-line"},
      {"RW911X", 3, "卸压中", "ReleasePressure"},
      {"RW911X", 12, "重启延时", "RestartDelay"},
      {"RW911X", 9, "故障中", "fault"},
      {"YR711X", 1, "就绪", "就绪"},
      {"YR711X", 7, "断线", "断线"},
  };
  for (const Case& c : cases) {
    TDeviceClass& d = make(c.type);
    EXPECT_EQ(d.setState(c.state), QString::fromUtf8(c.zh)) << c.type << " " << c.state;
    EXPECT_EQ(d.getState(true), QString::fromUtf8(c.en)) << c.type << " " << c.state;
  }
}

TEST_F(Drive, StatusByteOfTheV7111) {
  TDeviceClass& d = make("V7111");
  const std::pair<uint8_t, uint16_t> cases[] = {{1, 1}, {6, 0}, {2, 2}, {5, 3}, {4, 3}};  // 4 keeps the state
  for (auto [b5, state] : cases) {
    d.Receive7111(b5);
    EXPECT_EQ(d.State(), state) << int(b5);
  }
  EXPECT_EQ(d.Receive7111(6), QStringLiteral("运行"));
}

TEST_F(Drive, WhetherAParameterMayBeWritten) {
  TDeviceClass& d = make("V7111");
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("停止写")), QString());
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("stopWrite")), QString());
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("只读")), QStringLiteral("监视参数，不能修改"));
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("readOnly")), QStringLiteral("cannot be modified"));
  d.isStateChange(-1, -1, 100);  // running
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("停止写")), QStringLiteral("设备停止时才可以修改"));
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("stopWrite")), QStringLiteral("modify only when stopped"));
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("可读写")), QString());
  EXPECT_EQ(d.IsUpdateParam(QStringLiteral("writeOnly")), QString());

  EXPECT_EQ(TDeviceClass::GetSymbol(32), QStringLiteral("●"));
  EXPECT_EQ(TDeviceClass::GetSymbol(3), QStringLiteral("★"));
  EXPECT_EQ(TDeviceClass::GetSymbol(2), QStringLiteral("☆"));
  EXPECT_EQ(TDeviceClass::GetSymbol(0), QStringLiteral("☆"));
}

// A generic drive of an imported table: its commands go to its own command
// register with its own values, a command its table gives no value is not
// offered, its state is read from its own registers and named with its own
// texts; a built-in model keeps its rules.
TEST_F(Drive, AGenericDriveIsSpokenToThroughItsTable) {
  auto g = std::make_shared<GenericDrive>();
  g->stateRegister = 0x3000;
  g->faultRegister = 0x3001;
  g->commandRegister = 0x2100;
  g->run = 1;
  g->stop = 5;
  g->jogForward = 9;
  g->reset = 7;
  g->frequencyRegister = 0x2101;
  g->runningFrequencyRegister = 0x3002;
  g->states = {{0, QStringLiteral("停机"), QStringLiteral("Stopped"), false},
               {1, QStringLiteral("运行"), QStringLiteral("Running"), true},
               {4, QStringLiteral("故障"), QStringLiteral("Fault"), false}};
  DriveTraits::SetImportedTypes({{QStringLiteral("ZX200"), {QStringLiteral("V7111"), g}},
                                 {QStringLiteral("V7111X"), {QStringLiteral("V7111"), g}}});
  TDeviceClass& d = make("ZX200");
  EXPECT_EQ(d.controlRegister(), 0x2100);
  EXPECT_TRUE(d.traits().isCommandRegister(0x2100));
  EXPECT_FALSE(d.traits().isCommandRegister(TDeviceClass::kControlRegister));
  EXPECT_EQ(d.getState(true), QStringLiteral("off-line")) << "nothing reported yet";

  const struct {
    const char* what;
    CommandResult (TDeviceClass::*command)();
    const char* item;  // "" when the table gives the command no value
  } commands[] = {
      {"run", &TDeviceClass::Run, "01 06 21 00 00 01 02"},    {"reverse", &TDeviceClass::RunRev, ""},
      {"jog", &TDeviceClass::FWDJog, "01 06 21 00 00 09 02"}, {"reverse jog", &TDeviceClass::REVJog, ""},
      {"stop", &TDeviceClass::Stop, "01 06 21 00 00 05 02"},  {"coast", &TDeviceClass::StopFree, ""},
  };
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((d.*c.command)().kind, *c.item ? CommandResult::Queued : CommandResult::NotOffered);
    EXPECT_EQ(queued(), c.item);
  }
  EXPECT_EQ(d.jogValue(false), 9);
  EXPECT_EQ(d.jogValue(true), 0);
  EXPECT_EQ(d.stopValue(), 5);

  answer(d, 0x3000, {1, 0, 2500});
  const int flags = d.findStateChange(0x3000);
  EXPECT_TRUE(flags & kStateChanged);
  EXPECT_TRUE(flags & kRunStopChanged);
  EXPECT_EQ(d.RunHz(), 2500);
  EXPECT_EQ(d.getState(true), QStringLiteral("Running"));
  EXPECT_EQ(d.getState(false), QStringLiteral("运行"));
  EXPECT_EQ(d.Reset().kind, CommandResult::NotOffered) << "no fault to reset";

  answer(d, 0x3000, {4, 14, 0});
  EXPECT_TRUE(d.findStateChange(0x3000) & kFaultChanged);
  EXPECT_EQ(d.Fault(), 14);
  EXPECT_EQ(d.getState(true), QStringLiteral("Fault"));
  EXPECT_EQ(d.Reset().kind, CommandResult::Queued);
  EXPECT_EQ(queued(), "01 06 21 00 00 07 00");

  // A state its table does not name is no state it reported.
  answer(d, 0x3000, {6, 0, 0});
  d.findStateChange(0x3000);
  EXPECT_EQ(d.getState(true), QStringLiteral("off-line"));

  // A built-in name keeps its family's rules whatever the table says.
  TDeviceClass& builtIn = make("V7111X");
  EXPECT_FALSE(builtIn.traits().generic);
  EXPECT_EQ(builtIn.controlRegister(), TDeviceClass::kControlRegister);
  DriveTraits::SetImportedTypes({});
}
