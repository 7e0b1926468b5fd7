// The single parameter editor's logic: finding and stepping through codes,
// the read of the shown parameter (as many registers as it is written in),
// the answer's value, and the write a typed value becomes — or why none.
#include <gtest/gtest.h>

#include <functional>

#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "paramedit/SingleEditor.h"
#include "support/answers.h"
#include "support/link_internals.h"

using namespace kelvara;

namespace {

TValRec param(uint16_t a, const char* code, uint8_t dot = 0, uint16_t pro = 0, const char* min = "",
              const char* max = "") {
  TValRec r;
  r.a = a;
  r.FNo = QString::fromUtf8(code);
  r.nam = QStringLiteral("name %1").arg(a);
  r.Des = QStringLiteral("about %1").arg(a);
  r.uni = QStringLiteral("Hz");
  r.dot = dot;
  r.Pro = pro;
  r.min = QString::fromUtf8(min);
  r.max = QString::fromUtf8(max);
  return r;
}

class Editor : public ::testing::Test {
 protected:
  Editor() {
    dev.vL = {param(0xF000, "P0.00", 0, 1, "0", "2"),
              param(0xF001, ""),
              param(0xF008, "P0.08", 2, 0, "0.00", "320.00"),
              param(0xF00D, "P0.13", 52),
              param(0xF00E, ""),
              param(0xF30D, "P3.13", 91, 0, "-200.0", "200.0"),
              param(0xF60A, "P6.10", 75, 0, "H.0000", "H.FFFF"),
              param(0xF60B, "P6.11", 0, 0, "0", "9"),
              param(0xF70D, "P7.13", 50),
              param(0xF70E, "P7.14"),
              param(0xF80A, "P8.10", 1, 32)};
    dev.vL[2].def = 5000;
  }
  void running(bool on) { dev.isStateChange(-1, -1, on ? 1250 : 0); }

  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("V"), QStringLiteral("01")};
  SingleEditor ed;
};

}  // namespace

TEST_F(Editor, LookUpShowsTheParameterOfACode) {
  const ShownParameter p = ed.Lookup(dev, QStringLiteral("P0.08"), false);
  ASSERT_TRUE(p.found);
  EXPECT_EQ(p.code, QStringLiteral("P0.08"));
  EXPECT_EQ(p.name, QStringLiteral("name 61448"));
  EXPECT_EQ(p.defaultText, QStringLiteral("默认值：50.00"));
  EXPECT_EQ(p.description, QStringLiteral("about 61448"));
  EXPECT_EQ(p.unit, QStringLiteral("Hz"));
  EXPECT_EQ(p.min, QStringLiteral("0.00"));
  EXPECT_EQ(p.max, QStringLiteral("320.00"));
  EXPECT_EQ(ed.iDot, 2);
  EXPECT_EQ(ed.w_CMDA, 0xF008);
  EXPECT_EQ(ed.sFun, QStringLiteral("P0.08"));
  EXPECT_EQ(ed.Lookup(dev, QStringLiteral("P0.08"), true).defaultText, QStringLiteral("default : 50.00"));

  const ShownParameter none = ed.Lookup(dev, QStringLiteral("P0.99"), false);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.code, QStringLiteral("P0.99"));
  EXPECT_TRUE(none.name.isEmpty() && none.defaultText.isEmpty() && none.marker.isEmpty() && none.max.isEmpty());
  EXPECT_EQ(ed.iDot, 0);
  EXPECT_EQ(ed.sFun, QStringLiteral("P0.99"));
}

TEST_F(Editor, MarkerAndValueBoxFollowTheWritePropertyAndTheDrive) {
  struct Case {
    const char* code;
    bool running;
    const char* marker;
    bool writable;
  };
  const Case cases[] = {
      {"P0.08", false, "☆", true}, {"P0.08", true, "☆", true},   {"P0.00", false, "★", true},
      {"P0.00", true, "★", false}, {"P8.10", false, "●", false},
  };
  for (const Case& c : cases) {
    running(c.running);
    const ShownParameter p = ed.Lookup(dev, QString::fromUtf8(c.code), false);
    EXPECT_EQ(p.marker, QString::fromUtf8(c.marker)) << c.code;
    EXPECT_EQ(p.writable, c.writable) << c.code << " running " << c.running;
  }
}

TEST_F(Editor, SteppingSkipsEntriesWithoutCodeAndWraps) {
  QStringList forward;
  dev.Ind = 0;
  for (int i = 0; i < 10; ++i) forward << ed.Lookup(dev, QStringLiteral(">"), false).code;
  EXPECT_EQ(forward,
            (QStringList{"P0.08", "P0.13", "P3.13", "P6.10", "P6.11", "P7.13", "P7.14", "P8.10", "P0.00", "P0.08"}));
  QStringList back;
  dev.Ind = 2;
  for (int i = 0; i < 3; ++i) back << ed.Lookup(dev, QStringLiteral("<"), false).code;
  EXPECT_EQ(back, (QStringList{"P0.00", "P8.10", "P7.14"}));
  // A register read for the first time joins the list before the shown
  // parameter: the next step still goes on from the parameter shown.
  ed.Lookup(dev, QStringLiteral("P0.13"), false);
  dev.updateVL(0x3000, 3, 0);
  EXPECT_EQ(ed.Lookup(dev, QStringLiteral(">"), false).code, QStringLiteral("P3.13"));
  EXPECT_EQ(ed.Lookup(dev, QStringLiteral("<"), false).code, QStringLiteral("P0.13"));
  // A cursor left beyond the list by another window starts at an end.
  ed.Lookup(dev, QStringLiteral("nothing shown"), false);
  dev.Ind = 500;
  EXPECT_EQ(ed.Lookup(dev, QStringLiteral(">"), false).code, QStringLiteral("P0.00"));
  ed.Lookup(dev, QStringLiteral("nothing shown"), false);
  dev.Ind = 500;
  EXPECT_EQ(ed.Lookup(dev, QStringLiteral("<"), false).code, QStringLiteral("P8.10"));
}

TEST_F(Editor, SteppingWithoutAnyCodeEnds) {
  for (auto list : {std::vector<TValRec>{}, std::vector<TValRec>{param(1, ""), param(2, "")}}) {
    dev.vL = list;
    for (const char* step : {"<", ">"}) {
      const ShownParameter p = ed.Lookup(dev, QString::fromLatin1(step), false);
      EXPECT_FALSE(p.found);
      EXPECT_TRUE(p.code.isEmpty());
    }
  }
}

TEST_F(Editor, ReadAsksForTheRegistersTheParameterTakes) {
  struct Case {
    const char* type;
    const char* code;
    bool valid;
    uint16_t reg;
    int count;
  };
  const Case cases[] = {
      {"V7111", "P0.08", true, 0xF008, 1},  {"V7111", "P0.13", true, 0xF00D, 2},  // 32-bit
      {"V7111", "P6.10", true, 0xF60A, 1},                                        // hex: one register, as it is written
      {"V7111", "P1.05", true, 0xF105, 1},                                     // not in the list: group base + offset
      {"MV411X", "P1.05", true, 0x0069, 1}, {"MV411X", "P105", true, 105, 1},  // the three-digit codes of that family
      {"V7111", "P0.1.", false, 0, 0},                                         // "1." is no register offset
      {"V7111", "C3.01", false, 0, 0},                                         // unknown group
      {"V7111", "P0.x1", false, 0, 0},      {"V7111", "P0", false, 0, 0},
  };
  for (const Case& c : cases) {
    dev.setsType(QString::fromLatin1(c.type));
    ed.Lookup(dev, QString::fromLatin1(c.code), false);
    const EditorRead r = ed.ReadTarget(dev, QString::fromLatin1(c.code));
    EXPECT_EQ(r.valid, c.valid) << c.type << " " << c.code;
    if (!c.valid) continue;
    EXPECT_EQ(r.reg, c.reg) << c.code;
    EXPECT_EQ(r.count, c.count) << c.code;
    test::LinkInternals::commandQueue(comm).clear();
    ASSERT_TRUE(ed.ReadTick(dev, QString::fromLatin1(c.code)));
    const CommandItem& item = comm.queuedCommands().front();
    EXPECT_EQ(item.function(), 0x03);
    EXPECT_EQ(item.reg(), c.reg);
    EXPECT_EQ(item.bytes[4] << 8 | item.bytes[5], c.count);
    EXPECT_EQ(ed.w_CMDA, c.reg);
  }
  test::LinkInternals::commandQueue(comm).clear();
  EXPECT_FALSE(ed.ReadTick(dev, QStringLiteral("P0.1.")));
  EXPECT_TRUE(comm.queuedCommands().empty());
}

TEST_F(Editor, AnswerBecomesTheValueText) {
  struct Case {
    const char* what;
    const char* code;
    uint8_t station;
    std::vector<uint16_t> words;
    EditorAnswer::Kind kind;
    const char* text;
  };
  const Case cases[] = {
      {"32-bit, high word second", "P0.13", 1, {0x1234, 0x0001}, EditorAnswer::Value, "701.96"},
      {"decimals", "P0.08", 1, {0x1388}, EditorAnswer::Value, "50.00"},
      {"signed", "P3.13", 1, {0xFFF1}, EditorAnswer::Value, "-1.5"},
      {"hex", "P6.10", 1, {0x00FF}, EditorAnswer::Value, "H.00FF"},
      {"an unknown code, in decimal", "P1.05", 1, {0x0102}, EditorAnswer::Value, "258"},
      {"another station", "P0.08", 2, {0x1388}, EditorAnswer::None, ""},
      // Another window's shorter read of the register.
      {"half a 32-bit value", "P0.13", 1, {0x1234}, EditorAnswer::None, ""},
  };
  for (const Case& c : cases) {
    ed.Lookup(dev, QString::fromLatin1(c.code), false);
    ed.ReadTick(dev, QString::fromLatin1(c.code));
    ed.sVal = QStringLiteral("before");
    const EditorAnswer a = ed.Receive(dev, test::readAnswer(c.station, ed.w_CMDA, c.words));
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.text, QString::fromLatin1(c.text)) << c.what;
    if (a.kind == EditorAnswer::Value) {
      EXPECT_EQ(ed.sVal, a.text) << c.what;
    }
  }
  // An answer for another register is not this parameter's value.
  ed.Lookup(dev, QStringLiteral("P0.08"), false);
  EXPECT_EQ(ed.Receive(dev, test::readAnswer(1, 0xF009, {0x1388})).kind, EditorAnswer::None);
}

TEST_F(Editor, TypedValuesBecomeTheWriteOfTheirFormat) {
  dev.vL.push_back(param(0xF90A, "P9.10", 1, 0));  // format code 1, as in the manual's example
  struct Case {
    const char* code;
    const char* typed;
    uint8_t function;
    std::vector<uint8_t> body;  // station .. last data byte
  };
  const Case cases[] = {
      {"P9.10", "12.5", 0x06, {1, 0x06, 0xF9, 0x0A, 0x00, 0x7D}},
      {"P3.13", "-1.5", 0x06, {1, 0x06, 0xF3, 0x0D, 0xFF, 0xF1}},
      {"P7.13", "70000", 0x10, {1, 0x10, 0xF7, 0x0D, 0x00, 0x02, 0x04, 0x11, 0x70, 0x00, 0x01}},
      // A hex-code parameter is one register: 0x06, the next register untouched.
      {"P6.10", "H.00FF", 0x06, {1, 0x06, 0xF6, 0x0A, 0x00, 0xFF}},
      {"P6.10", "1a2b", 0x06, {1, 0x06, 0xF6, 0x0A, 0x1A, 0x2B}},
  };
  for (const Case& c : cases) {
    test::LinkInternals::commandQueue(comm).clear();
    ed.Lookup(dev, QString::fromLatin1(c.code), false);
    const EditorWrite w = ed.Write(dev, QString::fromLatin1(c.code), QString::fromLatin1(c.typed), true);
    ASSERT_TRUE(w.queued) << c.code << ": " << w.message.toStdString();
    EXPECT_EQ(w.message, QStringLiteral("sent to device"));
    ASSERT_EQ(comm.queuedCommands().size(), 1u);
    const CommandItem& item = comm.queuedCommands().front();
    EXPECT_EQ(item.function(), c.function) << c.code;
    EXPECT_EQ(std::vector<uint8_t>(item.bytes.begin(), item.bytes.begin() + item.size - 1), c.body) << c.code;
  }
}

TEST_F(Editor, WritesRefusedWithTheReason) {
  struct Case {
    const char* what;
    const char* code;
    const char* typed;
    bool english, running;
    const char* message;
  };
  const Case cases[] = {
      {"the value read", "P0.08", "50.00", false, false, "Same number, not modified"},
      {"the value read, English", "P0.08", "50.00", true, false, "Same number, not modified"},
      {"no number", "P0.08", "abc", false, false, "输入值非法,不能修改"},
      {"no number, English", "P0.08", "12,3x", true, false, "Illegal input value"},
      {"outside the limits", "P0.08", "400", true, false, "Outside the limits 0.00 to 320.00"},
      {"stop-only while running", "P0.00", "1", false, true, "设备停止时才可以修改"},
      {"read-only", "P8.10", "1.0", false, false, "监视参数，不能修改"},
      {"unknown group", "C3.01", "5", true, false, "Unknown parameter code: not modified"},
  };
  for (const Case& c : cases) {
    running(false);
    ed.Lookup(dev, QString::fromLatin1(c.code), c.english);
    ed.sVal = QStringLiteral("50.00");
    running(c.running);
    test::LinkInternals::commandQueue(comm).clear();
    const EditorWrite w = ed.Write(dev, QString::fromLatin1(c.code), QString::fromUtf8(c.typed), c.english);
    EXPECT_FALSE(w.queued) << c.what;
    EXPECT_EQ(w.message, QString::fromUtf8(c.message)) << c.what;
    EXPECT_TRUE(comm.queuedCommands().empty()) << c.what;
  }
  // The stop-only parameter once the drive has stopped.
  running(false);
  ed.Lookup(dev, QStringLiteral("P0.00"), false);
  EXPECT_TRUE(ed.Write(dev, QStringLiteral("P0.00"), QStringLiteral("1"), false).queued);
}

TEST_F(Editor, AWriteGoesToTheCodeShownOrNowhere) {
  ed.Lookup(dev, QStringLiteral("P0.08"), false);
  // A code typed over the shown one, not looked up yet.
  EditorWrite w = ed.Write(dev, QStringLiteral("P0.13"), QStringLiteral("12"), true);
  EXPECT_FALSE(w.queued);
  EXPECT_EQ(w.message, QStringLiteral("The code was changed: press Enter to show it first"));
  EXPECT_TRUE(comm.queuedCommands().empty());
  // A code the database does not know goes to group base + offset as an integer.
  ed.Lookup(dev, QStringLiteral("P1.05"), false);
  w = ed.Write(dev, QStringLiteral("P1.05"), QStringLiteral("7"), false);
  ASSERT_TRUE(w.queued);
  EXPECT_EQ(comm.queuedCommands().front().reg(), 0xF105);
  EXPECT_EQ(comm.queuedCommands().front().bytes[5], 7);
}

TEST_F(Editor, AWriteTheQueueRefusesIsSaid) {
  ed.Lookup(dev, QStringLiteral("P0.08"), false);
  for (int i = 0; i < CommLayer::kCommandQueueLimit; ++i) comm.QueueCommand(9, 0x03, static_cast<uint16_t>(i), 1, 0);
  const EditorWrite w = ed.Write(dev, QStringLiteral("P0.08"), QStringLiteral("12"), true);
  EXPECT_FALSE(w.queued);
  EXPECT_EQ(w.message, QStringLiteral("Command queue full or already holds it: not sent"));
}

TEST_F(Editor, TheWritesOutcomeIsReportedWithItsFrame) {
  ed.Lookup(dev, QStringLiteral("P0.08"), false);
  ASSERT_TRUE(ed.Write(dev, QStringLiteral("P0.08"), QStringLiteral("12.34"), false).queued);
  const SentRequest write = test::sentItem(comm.queuedCommands().front());
  const QString sent = QStringLiteral("01 06 F0 08 04 D2 ");
  // The echo.
  EditorAnswer a = ed.Receive(dev, test::answerTo(write, {write.wire.begin(), write.wire.end() - 2}));
  EXPECT_EQ(a.kind, EditorAnswer::Status);
  EXPECT_TRUE(a.text.startsWith(QStringLiteral("Success ") + sent)) << a.text.toStdString();
  // The drive's refusal names the drive's frame.
  a = ed.Receive(dev, test::refusal(write, 3));
  EXPECT_EQ(a.kind, EditorAnswer::Status);
  EXPECT_EQ(a.text.left(14), QStringLiteral("Fail 01 86 03 "));
  // Lost: the timeout names the frame sent.
  a = ed.Timeout(dev, write);
  EXPECT_EQ(a.kind, EditorAnswer::Status);
  EXPECT_TRUE(a.text.startsWith(QStringLiteral("Fail ") + sent)) << a.text.toStdString();
  EXPECT_EQ(a.text.size(), QStringLiteral("Fail ").size() + 8 * 3);
  // Another window's request is not the editor's.
  comm.QueueCommand(1, 0x06, 0x2000, 1, 2);
  const SentRequest other = test::sentItem(comm.queuedCommands().back());
  EXPECT_EQ(ed.Timeout(dev, other).kind, EditorAnswer::None);
  EXPECT_EQ(ed.Receive(dev, test::answerTo(other, {other.wire.begin(), other.wire.end() - 2})).kind,
            EditorAnswer::None);
}

TEST_F(Editor, ThirtyTwoBitWriteConfirmationIsASuccess) {
  ed.Lookup(dev, QStringLiteral("P7.13"), false);
  ASSERT_TRUE(ed.Write(dev, QStringLiteral("P7.13"), QStringLiteral("70000"), false).queued);
  const SentRequest write = test::sentItem(comm.queuedCommands().front());
  EXPECT_EQ(write.value32, 70000u);
  const EditorAnswer a = ed.Receive(dev, test::answerTo(write, {1, 0x10, 0xF7, 0x0D, 0x00, 0x02}));
  EXPECT_EQ(a.kind, EditorAnswer::Status);
  EXPECT_TRUE(a.text.startsWith(QStringLiteral("Success 01 10 F7 0D 00 02 "))) << a.text.toStdString();
}

// A second Enter on the text just sent sends nothing; once the drive
// refuses the write or does not answer it, the same text may go again.
TEST_F(Editor, AValueIsSentOnceUntilItsWriteFails) {
  ed.Lookup(dev, QStringLiteral("P0.08"), true);
  ed.ShowValue(QStringLiteral("50.00"));
  const auto write = [this] { return ed.Write(dev, QStringLiteral("P0.08"), QStringLiteral("12.50"), true); };
  ASSERT_TRUE(write().queued);
  const SentRequest sent = test::sentItem(comm.queuedCommands().front());
  test::LinkInternals::commandQueue(comm).clear();  // the link sent it
  EditorWrite again = write();
  EXPECT_FALSE(again.queued);
  EXPECT_EQ(again.message, QStringLiteral("Same number, not modified"));
  EXPECT_TRUE(comm.queuedCommands().empty());
  // The echo confirms it: still not sent twice.
  ed.Receive(dev, test::answerTo(sent, {sent.wire.begin(), sent.wire.end() - 2}));
  EXPECT_FALSE(write().queued);
  struct Case {
    const char* what;
    std::function<void()> fail;
  };
  const Case cases[] = {
      {"refused", [&] { ed.Receive(dev, test::refusal(sent, 3)); }},
      {"lost", [&] { ed.Timeout(dev, sent); }},
  };
  for (const Case& c : cases) {
    c.fail();
    EXPECT_TRUE(write().queued) << c.what;
    test::LinkInternals::commandQueue(comm).clear();
    EXPECT_FALSE(write().queued) << c.what;
  }
  // A value read from the drive since is the one compared with.
  ed.Receive(dev, test::readAnswer(1, 0xF008, {1250}));
  EXPECT_EQ(ed.sVal, QStringLiteral("12.50"));
  EXPECT_FALSE(write().queued);
}

TEST_F(Editor, NameSearchAndAnotherDrive) {
  dev.vL[2].nam = QStringLiteral("Preset frequency");
  dev.vL[7].nam = QStringLiteral("Upper frequency");
  const std::vector<NamedParameter> found = SingleEditor::FindByName(dev, QStringLiteral(" FREQUENCY "));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].code, QStringLiteral("P0.08"));
  EXPECT_EQ(found[1].code, QStringLiteral("P6.11"));
  EXPECT_TRUE(SingleEditor::FindByName(dev, QString()).empty());
  EXPECT_TRUE(SingleEditor::FindByName(dev, QStringLiteral("name 61441")).empty());  // an entry without a code

  ed.Lookup(dev, QStringLiteral("P0.08"), true);
  ed.ShowValue(QStringLiteral("50.00"));
  ASSERT_TRUE(ed.Write(dev, QStringLiteral("P0.08"), QStringLiteral("12.50"), true).queued);
  ed.Reset();
  EXPECT_EQ(ed.sFun, QString());
  EXPECT_EQ(ed.sVal, QString());
  EXPECT_EQ(ed.iDot, 0);
  // The write of the drive before is not this one's.
  EXPECT_EQ(ed.Receive(dev, test::writeEcho(1, 0xF008, 1250)).kind, EditorAnswer::None);
  EXPECT_EQ(EditorDriveText(QStringLiteral("Pump 2"), 5, true), QStringLiteral("Drive: Pump 2, station 5"));
  EXPECT_EQ(EditorDriveText(QStringLiteral("2号泵"), 5, false), QStringLiteral("变频器：2号泵，站号 5"));
}
