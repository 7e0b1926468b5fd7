// What the oscilloscope's channels sample before the user chooses, on the
// shipped installation's drives; a channel picked by a parameter's code,
// name or register; and what closing the window must ask.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/IniFile.h"
#include "device/DriveTraits.h"
#include "link/MessageList.h"
#include "scope/ChannelChoice.h"
#include "scope/ShownWave.h"

using namespace kelvara;

namespace {

// Only the name, register and format are set here; every other field of the record keeps its
// default, which the cases below rely on.
TOsc_Rec def(const char* name, uint16_t addr, uint8_t dot = 0) {
  TOsc_Rec d;
  d.name1 = QString::fromUtf8(name);
  d.Addr = addr;
  d.dot = dot;
  return d;
}

// The shipped settings, definitions and parameter database.
struct Shipped {
  // The members are built in declaration order, so the message list exists before the parameter
  // database that is handed it.
  Shipped() : db(QStringLiteral(KELVARA_SHIPPED_DB), messages), ini(QStringLiteral(KELVARA_LST_SOURCE "/SysSet.dll")) {
    // The constructor uses EXPECT rather than ASSERT, so a file that fails to load is reported and
    // the test still runs on.
    EXPECT_TRUE(ini.load());
    EXPECT_TRUE(ReadOscillDefinitions(QStringLiteral(KELVARA_LST_SOURCE "/OscillRec.dll"), defs));
  }
  // The main block comes from the type's polling list and traits, and the grid comes from the
  // database. The result holds indexes into defs, not registers.
  std::array<int, kScopeChannels> defaults(const QString& type) {
    const DriveTraits traits = DriveTraits::Of(type);
    return DefaultChannels(defs, db.GridRows(type), ScopeMainBlock(TypeCommandList(ini, type), traits));
  }
  MessageList messages;
  ParamDatabase db;
  IniFile ini;
  std::vector<TOsc_Rec> defs;
};

}  // namespace

TEST(ChannelChoice, EachShippedFamilyGetsFourDifferentValuesItsRecordingReads) {
  Shipped s;
  const struct {
    const char* type;
    std::array<const char*, kScopeChannels> names;
  } cases[] = {
      {"V7111", {"运行频率", "设定频率", "输出电流", "输出电压"}},
      {"V7111X", {"运行频率", "设定频率", "输出电流", "输出电压"}},
      {"MV411X", {"设定频率 P001", "运行频率 P002", "输出电流 P003", "输出电压 P004"}},
      {"RW911X", {"目标压力 P011", "运行频率 P002", "输出电流 P003", "输出电压 P004"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const QString type = QString::fromLatin1(c.type);
    const RegisterBlock block = ScopeMainBlock(TypeCommandList(s.ini, type), DriveTraits::Of(type));
    // With an empty block no register is contained, so every channel check below would fail for
    // the same reason.
    ASSERT_GT(block.count, 0);
    const std::array<int, kScopeChannels> chosen = s.defaults(type);
    std::set<uint16_t> regs;
    for (int ch = 0; ch < kScopeChannels; ++ch) {
      const TOsc_Rec& d = s.defs.at(static_cast<size_t>(chosen[static_cast<size_t>(ch)]));
      EXPECT_EQ(d.name1, QString::fromUtf8(c.names[static_cast<size_t>(ch)])) << "CH" << ch + 1;
      EXPECT_TRUE(block.contains(d.Addr)) << "CH" << ch + 1 << " samples a register the recording reads";
      regs.insert(d.Addr);
    }
    // Four distinct registers in the set prove that no register is sampled by two channels.
    EXPECT_EQ(regs.size(), size_t{kScopeChannels});
    EXPECT_TRUE(ChannelsChosen(chosen));
  }
}

TEST(ChannelChoice, DefaultsWhereTheListFallsShort) {
  // The block covers registers 1 to 11: the first register and the count, with first + count
  // excluded.
  const RegisterBlock block{1, 11};
  // Each grid row's two numbers must match a definition's register and format, so "bus" (0, 0)
  // never matches, and "set" matches only a definition at register 1 with format 2.
  const std::vector<GridRow> grid{{QStringLiteral("set"), 1, 2},
                                  {QStringLiteral("run"), 2, 2},
                                  {QStringLiteral("bus"), 0, 0},
                                  {QStringLiteral("amps"), 3, 1}};
  // In the first case, the grid gives run to index 2 and amps to index 1. The block in list order
  // then adds x (7) as index 3 and y (9) as index 4, while far at 0x7000 lies outside the block,
  // giving {2, 1, 3, 4}. In the "no grid" case, a (0) and d (12) fall outside 1 to 11, so b and c
  // come first, then a and d.
  const struct {
    const char* what;
    std::vector<TOsc_Rec> defs;
    std::vector<GridRow> grid;
    std::array<int, kScopeChannels> want;
  } cases[] = {
      {"grid order first, then the block in list order, then the rest",
       {def("far", 0x7000, 2), def("amps", 3, 1), def("run", 2, 2), def("x", 7), def("y", 9)},
       grid,
       {2, 1, 3, 4}},
      {"another family's register 1 (another format) is not the grid's value",
       {def("temp", 1, 90), def("set", 1, 2), def("run", 2, 2), def("amps", 3, 1)},
       grid,
       {1, 2, 3, 0}},
      {"one register is not taken twice while others are left",
       {def("run", 2, 2), def("run again", 2, 2), def("amps", 3, 1), def("v", 4), def("p", 5)},
       grid,
       {0, 2, 3, 4}},
      {"then the rest in list order, a register sampled twice among them",
       {def("run", 2, 2), def("run again", 2, 2), def("amps", 3, 1), def("far", 0x7000)},
       grid,
       {0, 2, 1, 3}},
      {"no grid: the block in list order", {def("a", 0), def("b", 5), def("c", 6), def("d", 12)}, {}, {1, 2, 0, 3}},
      {"fewer definitions than channels", {def("a", 2, 2), def("b", 3, 1)}, grid, {0, 1, 0, 0}},
      {"no definitions", {}, grid, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DefaultChannels(c.defs, c.grid, block), c.want);
  }
}

TEST(ChannelChoice, FourEqualIndexesAreNoChoice) {
  // A default filled with index 0 for lack of definitions looks like this, and it counts as no
  // choice.
  EXPECT_FALSE(ChannelsChosen({0, 0, 0, 0}));
  EXPECT_FALSE(ChannelsChosen({3, 3, 3, 3}));
  EXPECT_TRUE(ChannelsChosen({0, 4, 0, 0}));
  EXPECT_TRUE(ChannelsChosen({0, 0, 0, 1}));
}

// In each polling command, the second and third numbers are the start register and the count.
TEST(ChannelChoice, ThePollingListNamesTheMainBlock) {
  const std::vector<TypeCommand> v7111{{0x03, 0x7000, 12, 0x59}, {0x03, 0x3000, 1, 0x59}};
  const std::vector<TypeCommand> pump{{0x03, 0x0000, 1, 0x59}, {0x03, 0x0001, 11, 0x59}};
  const RegisterBlock general = ScopeMainBlock(v7111, DriveTraits::Of(QStringLiteral("V7111")));
  EXPECT_EQ(general.first, 0x7000);
  EXPECT_EQ(general.count, 12);
  EXPECT_TRUE(general.contains(0x700B));
  // 0x700C is 0x7000 + 12, the first register past the block.
  EXPECT_FALSE(general.contains(0x700C));
  EXPECT_FALSE(general.contains(0x3000));
  const RegisterBlock p = ScopeMainBlock(pump, DriveTraits::Of(QStringLiteral("MV411X")));
  EXPECT_EQ(p.first, 1);
  EXPECT_EQ(p.count, 11);
  EXPECT_FALSE(p.contains(0));
  // A V7111's traits find no main block in the pump's list, so the count is 0.
  EXPECT_EQ(ScopeMainBlock(pump, DriveTraits::Of(QStringLiteral("V7111"))).count, 0);
}

// The lookup ignores the letter case of the code and trims spaces. It reads a decimal register
// (28676 is 0x7004) or a hex one with a 0x or 0X prefix. A register absent from the list still
// gives a definition named by its hex text, with an empty code.
TEST(ChannelChoice, AParameterIsPickedByCodeNameOrRegister) {
  Shipped s;
  const std::vector<ParamRow> v7111 = s.db.SearchParams(QStringLiteral("V7111"));
  ASSERT_FALSE(v7111.empty());
  const struct {
    const char* typed;
    uint16_t reg;
    const char* name;
    const char* code;
  } found[] = {
      {"D0.04", 0x7004, "输出电流", "D0.04"},
      {"d0.04", 0x7004, "输出电流", "D0.04"},
      {"D0.04 输出电流", 0x7004, "输出电流", "D0.04"},
      {"28676", 0x7004, "输出电流", "D0.04"},
      {"0x7004", 0x7004, "输出电流", "D0.04"},
      {" 0X7004 ", 0x7004, "输出电流", "D0.04"},
      {"输出电流", 0x7004, "输出电流", "D0.04"},
      {"主频率源", 0xF003, "主频率源X选择", "P0.03"},
      {"0x1234", 0x1234, "0x1234", ""},
      {"P0.08", 0xF008, "预置频率", "P0.08"},
  };
  for (const auto& f : found) {
    SCOPED_TRACE(f.typed);
    const ParameterPick p = PickParameter(v7111, QString::fromUtf8(f.typed), false);
    ASSERT_TRUE(p.def) << p.error.toStdString();
    EXPECT_EQ(p.def->Addr, f.reg);
    EXPECT_EQ(p.def->name1, QString::fromUtf8(f.name));
    EXPECT_EQ(p.code, QString::fromUtf8(f.code));
    EXPECT_EQ(p.def->scale, 1);
    EXPECT_TRUE(p.error.isEmpty());
  }
  // The drive's own format and unit come with it.
  const ParameterPick torque = PickParameter(v7111, QStringLiteral("D0.06"), false);
  ASSERT_TRUE(torque.def);
  EXPECT_EQ(torque.def->dot, 91);
  EXPECT_EQ(torque.def->unit1, QStringLiteral("%"));

  // 70000 does not fit in 16 bits, so it is refused as no register. A code followed by another
  // parameter's name is refused too. A name fragment shared by several parameters is refused with
  // the matches listed.
  const struct {
    const char* typed;
    bool english;
    const char* said;
  } refused[] = {
      {"", false, "请输入参数代码、名称或地址"},
      {"  ", true, "Type a parameter code, name or register"},
      {"无此参数", false, "没有代码、名称或地址为“无此参数”的参数"},
      {"no such", true, "No parameter has the code, name or register \"no such\""},
      {"70000", true, "No parameter has the code, name or register \"70000\""},
      {"频率", false, "个参数的名称含有“频率”：D0.00 运行频率、D0.01 设定频率"},
      {"频率", true, "parameters have \"频率\" in their name: D0.00 运行频率, D0.01 设定频率"},
      {"D0.04 运行频率", false, "没有代码、名称或地址为“D0.04 运行频率”的参数"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.typed);
    const ParameterPick p = PickParameter(v7111, QString::fromUtf8(r.typed), r.english);
    EXPECT_FALSE(p.def);
    EXPECT_TRUE(p.error.contains(QString::fromUtf8(r.said))) << p.error.toStdString();
  }
}

// A free name is kept. A taken name gets the code appended, and if that is taken as well (or there
// is no code), " 2" is appended.
TEST(ChannelChoice, APickedNameDoesNotTakeAnotherDefinitionsName) {
  const std::vector<TOsc_Rec> defs{def("输出功率", 0x7005), def("输出功率 P005", 5), def("x", 1)};
  EXPECT_EQ(UniqueDefinitionName(defs, QStringLiteral("母线电压"), QStringLiteral("P000")), QStringLiteral("母线电压"));
  EXPECT_EQ(UniqueDefinitionName(defs, QStringLiteral("x"), QStringLiteral("P001")), QStringLiteral("x P001"));
  EXPECT_EQ(UniqueDefinitionName(defs, QStringLiteral("输出功率"), QStringLiteral("P005")),
            QStringLiteral("输出功率 P005 2"));
  EXPECT_EQ(UniqueDefinitionName(defs, QStringLiteral("x"), QString()), QStringLiteral("x 2"));
  // Register 5 with format 0 matches index 1. With format 1 nothing matches, which gives -1.
  EXPECT_EQ(DefinitionOf(defs, 5, 0), 1);
  EXPECT_EQ(DefinitionOf(defs, 5, 1), -1);
}

// The recording state is passed in separately, and while it is true the recording question wins
// over any saved state.
TEST(ShownWaveTest, ClosingAsksWhileRecordingOrWhileNoFileHoldsWhatIsShown) {
  const struct {
    const char* what;
    std::function<void(ShownWave&)> steps;
    bool recording;
    CloseQuestion want;
  } cases[] = {
      {"nothing shown", [](ShownWave&) {}, false, CloseQuestion::None},
      {"recording", [](ShownWave& w) { w.recorded(0); }, true, CloseQuestion::Recording},
      {"recording, what is shown saved", [](ShownWave& w) { w.saved(w.generation()); }, true, CloseQuestion::Recording},
      {"stopped with samples", [](ShownWave& w) { w.recorded(120); }, false, CloseQuestion::Unsaved},
      {"stopped before any sample", [](ShownWave& w) { w.recorded(0); }, false, CloseQuestion::None},
      {"saved",
       [](ShownWave& w) {
         w.recorded(120);
         w.saved(w.generation());
       },
       false, CloseQuestion::None},
      {"a file shown", [](ShownWave& w) { w.opened(); }, false, CloseQuestion::None},
      {"a file shown, then a new recording",
       [](ShownWave& w) {
         w.opened();
         w.recorded(5);
       },
       false, CloseQuestion::Unsaved},
      {"an export of the earlier recording ends after a new one",
       [](ShownWave& w) {
         w.recorded(120);
         // The generation is read before the second recording, so saving it covers only the first.
         // The newer samples still count as unsaved.
         const int exporting = w.generation();
         w.recorded(80);
         w.saved(exporting);
       },
       false, CloseQuestion::Unsaved},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ShownWave w;
    c.steps(w);
    EXPECT_EQ(QuestionOnClose(c.recording, w), c.want);
  }
  // The text is chosen by question and language, and no question has no text.
  EXPECT_TRUE(CloseQuestionText(CloseQuestion::None, false).isEmpty());
  EXPECT_EQ(CloseQuestionText(CloseQuestion::Unsaved, false),
            QStringLiteral("显示的波形还没有保存到文件。仍要关闭示波器吗？"));
  EXPECT_EQ(CloseQuestionText(CloseQuestion::Recording, true),
            QStringLiteral("A recording is running. Closing the oscilloscope stops it, and what it recorded is not "
                           "saved to a file. Close anyway?"));
}
