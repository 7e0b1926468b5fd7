// Batch modification's logic: the rows of a text file and of a workbook
// sheet (the last used row included, a damaged record never given a
// register), which row the read and write steps reach next, what a row
// writes and how (a negative signed value, a hexadecimal value, a 32-bit
// value with 0x10; refused outside the limits or read-only), the count
// Execute shows equal to the writes the cycle makes, and what an answer
// fills in.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <array>

#include "device/DeviceClass.h"
#include "device/DriveTraits.h"
#include "link/CommLayer.h"
#include "link/ValueFormat.h"
#include "paramedit/BatchModify.h"
#include "paramedit/DriveSettings.h"
#include "paramlist/ParamFile.h"
#include "paramlist/ParamTextFile.h"
#include "paramlist/Workbook.h"
#include "support/answers.h"
#include "support/link_internals.h"

// Failures show the texts, not their bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
  *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE

using namespace kelvara;

namespace {

constexpr uint16_t kPreset = 0xF008;      // P0.08, two decimals
constexpr uint16_t kAccel = 0xF011;       // P0.17, one decimal
constexpr uint16_t kTorque = 0xF30D;      // P3.13, signed, -200.0 .. 200.0
constexpr uint16_t kInputs = 0xF500;      // P5.00, eight-bit pattern
constexpr uint16_t kDisplay = 0xF60A;     // P6.10, hexadecimal
constexpr uint16_t kCount = 0xF710;       // P7.16, 32-bit, high word at 0xF711
constexpr uint16_t kRunning = 0x7000;     // D0.00, read-only
constexpr uint16_t kUndefined = 0x0100;   // no definition
constexpr uint16_t kOneDecimal = 0x0064;  // a code-1 parameter at register 100

TValRec entry(uint16_t a, const char* code, uint8_t dot, const char* min, const char* max, uint16_t def = 0,
              uint16_t pro = 0) {
  TValRec r;
  r.a = a;
  r.FNo = QString::fromUtf8(code);
  r.nam = QStringLiteral("n%1").arg(a, 0, 16);
  r.dot = dot;
  r.min = QString::fromUtf8(min);
  r.max = QString::fromUtf8(max);
  r.def = def;
  r.Pro = pro;
  return r;
}

QString templatePath() {
  return QStringLiteral(KELVARA_SHIPPED_DB)
      .replace(QStringLiteral("InverterD.jpg"), QStringLiteral("parametersStyle.bin"));
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    dev.vL = {
        entry(kOneDecimal, "P?.64", 1, "0.0", "100.0"),       entry(kRunning, "D0.00", 2, "0.00", "320.00", 0, 32),
        entry(kPreset, "P0.08", 2, "0.00", "320.00", 5000),   entry(kAccel, "P0.17", 1, "0.1", "6500.0", 100),
        entry(kTorque, "P3.13", 91, "-200.0", "200.0", 1000), entry(kInputs, "P5.00", 8, "", ""),
        entry(kDisplay, "P6.10", 70, "H.0000", "H.FFFF", 31), entry(kCount, "P7.16", 50, "0", "99999999"),
        entry(kCount + 1, "P7.17", 0, "0", "65535")};
  }

  // A row as a workbook gives it (the value as shown) or, with `raw`, as a
  // text file gives it (the register value and the command).
  void row(int r, uint16_t reg, const QString& write, const QString& raw = QString(),
           const QString& command = QStringLiteral("06")) {
    if (b.grid.rowCount() <= r)
      b.grid.rows.resize(static_cast<size_t>(r) + 1, QStringList(BatchCol::kCount, QString()));
    b.grid.setCell(r, BatchCol::Name, QStringLiteral("row%1").arg(r));
    b.grid.setCell(r, BatchCol::Address, QString::number(reg));
    b.grid.setCell(r, BatchCol::Write, write);
    b.grid.setCell(r, BatchCol::Raw, raw);
    b.grid.setCell(r, BatchCol::Command, command);
    b.grid.setCell(r, BatchCol::FileCommand, command);
  }
  void rows(int count) { b.grid = GridTable(count + 1, BatchCol::kCount); }

  // The answer of `station` to the request `function` at `reg` (count or
  // value `word`) as the link hands it on: a write's echo, or a read answer
  // carrying `values`, stored in the value list as the link stores it.
  LinkAnswer answer(uint8_t station, uint8_t function, uint16_t reg, uint16_t word, std::vector<uint16_t> values = {}) {
    const std::vector<uint8_t> head{station,
                                    function,
                                    static_cast<uint8_t>(reg >> 8),
                                    static_cast<uint8_t>(reg),
                                    static_cast<uint8_t>(word >> 8),
                                    static_cast<uint8_t>(word)};
    const SentRequest request = test::sentRequest(head);
    if (function != 0x03) return test::answerTo(request, head);
    std::vector<uint8_t> pdu{station, 0x03, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
      pdu.push_back(static_cast<uint8_t>(v >> 8));
      pdu.push_back(static_cast<uint8_t>(v));
    }
    const LinkAnswer a = test::answerTo(request, pdu);
    if (station == dev.DevID()) dev.RecePro(a);
    return a;
  }

  QString cell(int r, int c) const { return b.grid.cell(r, c); }
  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
  }

  CommLayer comm;
  TDeviceClass dev{comm, QStringLiteral("V"), QStringLiteral("01")};
  BatchModify b;
  QTemporaryDir dir;
};

}  // namespace

TEST(BatchFiles, TheReaderFollowsTheNameAsTyped) {
  const std::pair<const char*, BatchFileKind> cases[] = {
      {"/d/paramet_250101.txt", BatchFileKind::Text},
      {"/d/a.txt.txt", BatchFileKind::Text},
      {"/d/old.txt.bak", BatchFileKind::Text},
      {"/d/p.xls", BatchFileKind::Workbook},
      {"/d/p.xlsx", BatchFileKind::Workbook},
      {"/d/parameters.bin", BatchFileKind::Workbook},
      {"/d/P.TXT", BatchFileKind::Illegal},
      {"/d/p.doc", BatchFileKind::Illegal},
      {"/d/x.bin/p.csv", BatchFileKind::Illegal},  // the folder does not count
      {"/d/p", BatchFileKind::Illegal}};
  for (const auto& [name, kind] : cases) EXPECT_EQ(BatchFileKindOf(QString::fromUtf8(name)), kind) << name;
}

TEST_F(Batch, TextFileRowsShowEachValueAsItsParameterDoes) {
  const std::vector<ExportRow> exported = {{QStringLiteral("预置频率"), QStringLiteral("50.00"), kPreset, 2},
                                           {QStringLiteral("转矩"), QStringLiteral("-12.5"), kTorque, 91},
                                           {QStringLiteral("显示"), QStringLiteral("H.1A2B"), kDisplay, 70},
                                           {QStringLiteral("计数"), QStringLiteral("70000"), kCount, 50},
                                           {QStringLiteral("无定义"), QStringLiteral("100"), kUndefined, 0}};
  const QString path = dir.filePath(QStringLiteral("p.txt"));
  QString error;
  ASSERT_TRUE(WriteParamTextFile(path, QStringLiteral("V7111"), QDateTime::currentDateTime(), exported, &error))
      << error.toStdString();
  ASSERT_TRUE(b.ReadFile(dev, path, false, &error)) << error.toStdString();
  ASSERT_EQ(b.grid.rowCount(), 6);
  const QStringList expected[] = {{"P0.08", "预置频率", "06", "50.00", "61448"},
                                  {"P3.13", "转矩", "06", "-12.5", "62221"},
                                  {"P6.10", "显示", "06", "H.1A2B", "62986"},
                                  {"P7.16", "计数", "10", "70000", "63248"},
                                  {"", "无定义", "06", "100", "256"}};
  for (int r = 1; r <= 5; ++r) {
    const QStringList got = {cell(r, BatchCol::Code), cell(r, BatchCol::Name), cell(r, BatchCol::Command),
                             cell(r, BatchCol::Write), cell(r, BatchCol::Address)};
    EXPECT_EQ(got, expected[r - 1]) << r;
    EXPECT_TRUE(cell(r, BatchCol::State).isEmpty()) << r;
  }
  EXPECT_TRUE(b.StartCycle(QLatin1Char('R')));

  // Written by hand: register 100 with 100 for a code-1 parameter shows
  // 10.0; a "03" record carries two more fields; records that are not
  // whole get no register and say why.
  const QString hand = writeFile(QStringLiteral("hand.txt"),
                                 "[SYS]\nModeType=V7111\n[Record]\nA=0600640064\nB=0300650001000A0014\n"
                                 "C=06F0ZZ0001\nD=06F0\nE=06F00800GG\nF=06F00804\nG=10F008123456789\n");
  ASSERT_TRUE(b.ReadFile(dev, hand, true, &error));
  ASSERT_EQ(b.grid.rowCount(), 8);
  EXPECT_EQ(cell(1, BatchCol::Address), QStringLiteral("100"));
  EXPECT_EQ(cell(1, BatchCol::Write), QStringLiteral("10.0"));
  EXPECT_EQ(cell(2, BatchCol::Value), QStringLiteral("000A"));
  EXPECT_EQ(cell(2, BatchCol::Default), QStringLiteral("0014"));
  const char* why[] = {"Bad record: the command or register is not hexadecimal", "Bad record: cut short",
                       "Bad record: the value is not hexadecimal", "Bad record: cut short: 2 value digits, at least 4",
                       "Bad record: 9 value digits, at most 8"};
  for (int r = 3; r <= 7; ++r) {
    EXPECT_EQ(cell(r, BatchCol::Address), QString()) << r;
    EXPECT_EQ(cell(r, BatchCol::State), QString::fromUtf8(why[r - 3])) << r;
  }
  // Such a set is not written until the damaged rows are gone.
  EXPECT_TRUE(b.CountWrites(dev, true).illegal);
  for (int i = 0; i < 5; ++i) b.DeleteRow(3);
  EXPECT_FALSE(b.CountWrites(dev, true).illegal);
}

TEST_F(Batch, AFileWithNothingToTakeLeavesTheRowsAsTheyWere) {
  b.ShowFile(dev, ParamFile(), false);
  EXPECT_EQ(b.grid.rowCount(), 2);
  EXPECT_TRUE(b.grid.rows[1].join(QString()).isEmpty());
  EXPECT_FALSE(b.StartCycle(QLatin1Char('R')));

  row(1, kPreset, QStringLiteral("1.00"));
  QString error;
  for (const QString& path :
       {writeFile(QStringLiteral("e.txt"), "[SYS]\nModeType=V7111\n"), dir.filePath(QStringLiteral("missing.txt"))}) {
    EXPECT_FALSE(b.ReadFile(dev, path, false, &error)) << path.toStdString();
    EXPECT_TRUE(error.contains(QFileInfo(path).fileName())) << error.toStdString();
    EXPECT_EQ(cell(1, BatchCol::Write), QStringLiteral("1.00"));  // the grid as it was
  }
}

// A parameter named twice: only the later row writes, and once that row is
// deleted the earlier one writes again.
TEST_F(Batch, ARegisterNamedAgainBelowIsNotWritten) {
  rows(3);
  row(1, kPreset, QStringLiteral("40.00"));
  row(2, kAccel, QStringLiteral("12.5"));
  row(3, kPreset, QStringLiteral("45.00"));
  b.grid.setCell(3, BatchCol::Value, QStringLiteral("45.00"));  // the drive holds the later value
  const BatchCount count = b.CountWrites(dev, true);
  EXPECT_EQ(count.writes, 1);
  EXPECT_EQ(count.refused, std::vector<int>{1});
  EXPECT_EQ(cell(1, BatchCol::State), QStringLiteral("Named again below: not written"));
  ASSERT_TRUE(b.StartCycle(QLatin1Char('W')));
  EXPECT_EQ(b.WriteStep(dev, comm, true).row, 2);
  EXPECT_TRUE(b.WriteStep(dev, comm, true).row == 0);
  ASSERT_EQ(comm.queuedCommands().size(), 1u);
  EXPECT_EQ(comm.queuedCommands().back().reg(), kAccel);

  b.DeleteRow(3);
  const BatchWrite w = b.WriteOf(dev, 1, true);
  EXPECT_EQ(w.kind, BatchWrite::Kind::Write);
  EXPECT_EQ(w.value, 4000u);
}

TEST_F(Batch, SheetRowsFromRowFourThroughTheLastUsedRow) {
  struct Case {
    const char* what;
    int usedRows;
    int emptyNameRow;  // 0: none
    int rowsRead;
  };
  const Case cases[] = {{"the last data row is the last used row", 6, 0, 3},
                        {"an empty name ends the rows", 6, 5, 1},
                        {"only the template's header", 3, 0, 0}};
  for (const Case& c : cases) {
    Sheet sheet;
    sheet.set(3, 2, QStringLiteral("名称 Name"));
    const char* names[] = {"预置频率", "计数", "只读"};
    const char* values[] = {"50", "70000", "1.00"};
    const char* defaults[] = {"50.00", "0", ""};
    const uint16_t regs[] = {kPreset, kCount, kRunning};
    for (int i = 0; i < 3; ++i) {
      const int r = 4 + i;
      if (r > c.usedRows) break;
      sheet.set(r, 1, QStringLiteral("X%1").arg(i));
      if (r != c.emptyNameRow) sheet.set(r, 2, QString::fromUtf8(names[i]));
      sheet.set(r, 3, QString::fromUtf8(values[i]));
      sheet.set(r, 4, QString::fromUtf8(defaults[i]));
      sheet.set(r, 10, QString::number(regs[i]));
    }
    b.grid = GridTable(5, BatchCol::kCount);
    b.grid.setCell(1, BatchCol::Max, QStringLiteral("stale"));
    b.ShowFile(dev, SheetParamFile(sheet), false);
    EXPECT_EQ(b.grid.rowCount(), std::max(2, c.rowsRead + 1)) << c.what;
    EXPECT_EQ(b.StartCycle(QLatin1Char('R')), c.rowsRead > 0) << c.what;
    EXPECT_EQ(cell(1, BatchCol::Max), QString()) << c.what;  // nothing of the last file stays
    if (c.rowsRead < 3) continue;
    // The value as its parameter takes it; a value that is its default is
    // marked; the 32-bit parameter is written with 0x10.
    EXPECT_EQ(b.grid.rows[1].mid(0, 10),
              (QStringList{"X0", "预置频率", "06", "50.00", "", "50.00", "×", "", "", "61448"}));
    EXPECT_EQ(cell(2, BatchCol::Command), QStringLiteral("10"));
    EXPECT_EQ(cell(3, BatchCol::Name), QStringLiteral("只读"));
  }
}

TEST_F(Batch, WorkbookReadBackKeepsItsLastRowAndABrokenOneIsAnError) {
  ASSERT_TRUE(QFile::exists(templatePath()));
  const QString path = dir.filePath(QStringLiteral("p.bin"));
  std::vector<SheetCell> cells;
  const std::pair<uint16_t, const char*> data[] = {{kPreset, "40.00"}, {kAccel, "12.5"}, {kTorque, "-12.5"}};
  int r = 4;
  for (const auto& [reg, value] : data) {
    cells.push_back({r, 2, QStringLiteral("name%1").arg(r)});
    cells.push_back({r, 3, QString::fromUtf8(value)});
    cells.push_back({r, 10, QString::number(reg)});
    ++r;
  }
  QString error;
  ASSERT_TRUE(WriteWorkbook(templatePath(), path, cells, &error)) << error.toStdString();
  ASSERT_TRUE(b.ReadFile(dev, path, false, &error)) << error.toStdString();
  ASSERT_EQ(b.grid.rowCount(), 4);
  EXPECT_EQ(cell(3, BatchCol::Write), QStringLiteral("-12.5"));
  EXPECT_EQ(cell(3, BatchCol::Address), QString::number(kTorque));

  const QString broken = writeFile(QStringLiteral("broken.xls"), "PK\x03\x04 not really a workbook");
  EXPECT_FALSE(b.ReadFile(dev, broken, false, &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(b.grid.rowCount(), 4);  // the rows read before stay
}

TEST_F(Batch, WhatARowWritesAndWhy) {
  struct Case {
    const char* what;
    uint16_t reg;
    const char* write;
    const char* raw;  // a text file's register value; empty for a workbook's text
    const char* command;
    BatchWrite::Kind kind;
    uint8_t function;
    uint32_t value;
    const char* refusal;
  };
  using K = BatchWrite::Kind;
  const Case cases[] = {
      {"decimal", kAccel, "12.5", "", "06", K::Write, 0x06, 125, ""},
      {"decimals as the parameter has them", kPreset, "50.0", "", "06", K::Write, 0x06, 5000, ""},
      {"negative signed", kTorque, "-12.5", "", "06", K::Write, 0x06, 0xFF83, ""},
      {"hexadecimal", kDisplay, "H.1A2B", "", "06", K::Write, 0x06, 0x1A2B, ""},
      {"hexadecimal digits alone", kDisplay, "1A2B", "", "06", K::Write, 0x06, 0x1A2B, ""},
      {"32-bit from a workbook", kCount, "70000", "", "06", K::Write, 0x10, 70000, ""},
      {"text file, signed", kTorque, "-12.5", "65411", "06", K::Write, 0x06, 0xFF83, ""},
      {"text file, 32-bit", kCount, "70000", "70000", "10", K::Write, 0x10, 70000, ""},
      {"text file, 0x10 asked for a 16-bit parameter", kAccel, "100.0", "1000", "10", K::Write, 0x06, 1000, ""},
      {"no definition", kUndefined, "100", "", "06", K::Write, 0x06, 100, ""},
      {"no definition, points removed", kUndefined, "1.00", "", "06", K::Write, 0x06, 100, ""},
      {"no definition, 32-bit command", kUndefined, "70000", "70000", "10", K::Write, 0x10, 70000, ""},
      {"minus sign on an unsigned parameter", kAccel, "-1.5", "", "06", K::Refused, 0, 0, "数值超出参数范围"},
      {"above the limit", kTorque, "250.0", "", "06", K::Refused, 0, 0, "超出范围 -200.0 ～ 200.0"},
      {"below the limit", kAccel, "0.0", "", "06", K::Refused, 0, 0, "超出范围 0.1 ～ 6500.0"},
      {"read-only", kRunning, "1.00", "", "06", K::Refused, 0, 0, "监视参数，不能修改"},
      {"text file value beyond the register", kAccel, "70000", "70000", "10", K::Refused, 0, 0, "数值超出参数范围"},
      {"text file, bit pattern", kInputs, "1010 0101 ", "165", "06", K::Write, 0x06, 0xA5, ""},
      {"text file value beyond the bits shown", kInputs, "421", "421", "06", K::Refused, 0, 0, "数值超出参数范围"},
      {"no definition, minus sign", kUndefined, "-5", "", "06", K::Refused, 0, 0, "输入值非法,不能修改"},
      {"no definition, beyond one register", kUndefined, "70000", "", "06", K::Refused, 0, 0, "数值超出参数范围"},
      {"a read record", kAccel, "1.0", "10", "03", K::Refused, 0, 0, "命令 03 不是写命令"},
  };
  for (const Case& c : cases) {
    rows(1);
    row(1, c.reg, QString::fromUtf8(c.write), QString::fromUtf8(c.raw), QString::fromUtf8(c.command));
    const BatchWrite w = b.WriteOf(dev, 1, false);
    EXPECT_EQ(w.kind, c.kind) << c.what;
    EXPECT_EQ(w.refusal, QString::fromUtf8(c.refusal)) << c.what;
    if (c.kind != K::Write) continue;
    EXPECT_EQ(w.function, c.function) << c.what;
    EXPECT_EQ(w.value, c.value) << c.what;
    EXPECT_EQ(w.reg, c.reg) << c.what;
  }
  // A value the drive holds already, and rows without a register.
  rows(3);
  row(1, kAccel, QStringLiteral("12.5"));
  b.grid.setCell(1, BatchCol::Value, QStringLiteral("12.5"));
  row(2, kAccel, QStringLiteral("12.5"));
  b.grid.setCell(2, BatchCol::Address, QStringLiteral("abc"));
  row(3, kAccel, QStringLiteral("12.5"));
  b.grid.setCell(3, BatchCol::Address, QStringLiteral("70000"));
  EXPECT_EQ(b.WriteOf(dev, 1, false).kind, K::Same);
  EXPECT_EQ(b.WriteOf(dev, 2, false).kind, K::NoAddress);
  EXPECT_EQ(b.WriteOf(dev, 3, false).kind, K::NoAddress);
}

TEST_F(Batch, ExecuteCountsExactlyTheWritesTheCycleMakes) {
  rows(7);
  row(1, kPreset, QStringLiteral("40.00"));
  row(2, kAccel, QStringLiteral("-1.5"));  // refused
  row(3, kTorque, QStringLiteral("-12.5"));
  row(4, kDisplay, QStringLiteral("H.001F"));
  b.grid.setCell(4, BatchCol::Value, QStringLiteral("H.001F"));  // held already
  row(5, kCount, QStringLiteral("70000"));
  row(6, kRunning, QStringLiteral("1.00"));  // refused
  row(7, kUndefined, QStringLiteral("7"));
  const BatchCount count = b.CountWrites(dev, false);
  EXPECT_FALSE(count.illegal);
  EXPECT_EQ(count.writes, 4);
  EXPECT_EQ(count.refused, (std::vector<int>{2, 6}));
  EXPECT_EQ(cell(2, BatchCol::State), QStringLiteral("数值超出参数范围"));
  EXPECT_EQ(cell(6, BatchCol::State), QStringLiteral("监视参数，不能修改"));

  ASSERT_TRUE(b.StartCycle(QLatin1Char('W')));
  std::vector<CommandItem> sent;
  std::vector<int> reached;
  for (int tick = 0; tick < 20; ++tick) {
    const BatchStep s = b.WriteStep(dev, comm, false);
    if (s.finished) break;
    ASSERT_TRUE(s.queued);
    reached.push_back(s.row);
    EXPECT_EQ(cell(s.row, BatchCol::State), QStringLiteral("write"));
    sent.push_back(comm.queuedCommands().back());
    test::LinkInternals::commandQueue(comm).clear();  // the link sends it
  }
  EXPECT_EQ(static_cast<int>(sent.size()), count.writes);
  EXPECT_EQ(reached, (std::vector<int>{1, 3, 5, 7}));
  // 0x06 frames: station, function, register, value; the 32-bit value low word first.
  const auto word = [](const CommandItem& i) { return static_cast<uint16_t>(i.bytes[4] << 8 | i.bytes[5]); };
  EXPECT_EQ(sent[0].function(), 0x06);
  EXPECT_EQ(word(sent[0]), 4000);
  EXPECT_EQ(word(sent[1]), 0xFF83);
  EXPECT_TRUE(sent[2].isWrite32());
  EXPECT_EQ(sent[2].reg(), kCount);
  EXPECT_EQ((std::vector<uint8_t>(sent[2].bytes.begin() + 4, sent[2].bytes.begin() + 11)),
            (std::vector<uint8_t>{0x00, 0x02, 0x04, 0x11, 0x70, 0x00, 0x01}));
  EXPECT_EQ(word(sent[3]), 7);
  for (const CommandItem& i : sent) EXPECT_EQ(i.station(), dev.DevID());

  // A row without a register makes the set illegal.
  b.grid.setCell(3, BatchCol::Address, QString());
  EXPECT_TRUE(b.CountWrites(dev, false).illegal);
  EXPECT_EQ(cell(3, BatchCol::State), QStringLiteral("地址无效"));
}

TEST_F(Batch, ReadStepReachesTheRowsWithoutAValue) {
  rows(5);
  row(1, kPreset, QStringLiteral("40.00"));
  b.grid.setCell(1, BatchCol::Value, QStringLiteral("50.00"));  // read already
  row(2, kAccel, QStringLiteral("12.5"));
  row(3, kAccel, QStringLiteral("1"));
  b.grid.setCell(3, BatchCol::Address, QStringLiteral("x"));  // skipped, not a failure
  row(4, kUndefined, QStringLiteral("1"));                    // nothing to read it by
  row(5, kCount, QStringLiteral("7"));
  ASSERT_TRUE(b.StartCycle(QLatin1Char('R')));

  BatchStep s = b.ReadStep(dev, comm, 12);
  EXPECT_EQ(s.row, 2);
  ASSERT_TRUE(s.queued);
  EXPECT_EQ(comm.queuedCommands().back().reg(), kAccel);
  EXPECT_EQ(comm.queuedCommands().back().function(), 0x03);
  EXPECT_EQ(comm.queuedCommands().back().bytes[5], 1);  // P3.13 is not next to it
  EXPECT_EQ(cell(2, BatchCol::State), QStringLiteral("read"));
  s = b.ReadStep(dev, comm, 12);
  EXPECT_EQ(s.row, 4);
  EXPECT_FALSE(s.queued);
  s = b.ReadStep(dev, comm, 12);
  EXPECT_EQ(s.row, 5);
  EXPECT_EQ(comm.queuedCommands().back().bytes[5], 2);  // both words of the 32-bit value
  EXPECT_EQ(comm.queuedCommands().size(), 2u);
  // The cycle ends once its reads are answered, not before.
  s = b.ReadStep(dev, comm, 12);
  EXPECT_FALSE(s.finished);
  EXPECT_EQ(s.row, 0);
  EXPECT_FALSE(s.queued);
  test::LinkInternals::commandQueue(comm).clear();
  EXPECT_TRUE(b.ReadStep(dev, comm, 12).finished);

  // A full queue: the row is tried again, and after queueTries ticks it
  // shows that it failed and the cycle goes on.
  test::LinkInternals::commandQueue(comm).clear();
  for (uint16_t r = 0; r < CommLayer::kCommandQueueLimit; ++r) comm.QueueCommand(9, 0x03, r, 1, 0);
  b.queueTries = 3;
  ASSERT_TRUE(b.StartCycle(QLatin1Char('R')));
  for (int tick = 0; tick < 2; ++tick) {
    s = b.ReadStep(dev, comm, 12);
    EXPECT_EQ(s.row, 2);
    EXPECT_FALSE(s.queued);
    EXPECT_TRUE(s.marked.empty());
  }
  s = b.ReadStep(dev, comm, 12);
  EXPECT_EQ(s.marked, std::vector<int>{2});
  EXPECT_EQ(cell(2, BatchCol::State), QStringLiteral("Fail"));
  EXPECT_EQ(b.ReadStep(dev, comm, 12).row, 4);
}

TEST_F(Batch, ReadAnswersFillEveryRowTheyCover) {
  rows(4);
  row(1, kAccel, QStringLiteral("12.5"));
  row(2, kPreset, QStringLiteral("40.00"));  // listed after a higher register
  row(3, kCount, QStringLiteral("70000"));
  row(4, kTorque, QStringLiteral("1.0"));
  // A read of P0.08 .. P0.17 (ten registers; only the two defined are kept).
  const std::vector<int> filled = b.Response(dev, answer(1, 0x03, kPreset, 10, {4000, 0, 0, 0, 0, 0, 0, 0, 0, 150}));
  EXPECT_EQ(filled, (std::vector<int>{1, 2}));
  EXPECT_EQ(b.grid.rows[2].mid(0, 10),
            (QStringList{"P0.08", "row2", "06", "40.00", "40.00", "50.00", "", "320.00", "0.00", "61448"}));
  EXPECT_EQ(cell(1, BatchCol::Value), QStringLiteral("15.0"));
  EXPECT_EQ(cell(1, BatchCol::Default), QStringLiteral("10.0"));
  EXPECT_EQ(cell(4, BatchCol::Value), QString());  // not in the block

  EXPECT_EQ(b.Response(dev, answer(1, 0x03, kCount, 2, {0x1170, 0x0001})), std::vector<int>{3});
  EXPECT_EQ(cell(3, BatchCol::Value), QStringLiteral("70000"));

  // Another drive's answer for the same registers fills nothing.
  EXPECT_TRUE(b.Response(dev, answer(2, 0x03, kTorque, 1, {5})).empty());
  EXPECT_EQ(cell(4, BatchCol::Value), QString());
}

TEST_F(Batch, WriteAnswersConfirmOrFailTheirRow) {
  struct Case {
    const char* what;
    uint16_t reg;
    const char* write;
    uint8_t station, function;
    uint16_t word;  // echoed value (0x06) or quantity (0x10)
    const char* state;
    const char* value;
  };
  const Case cases[] = {
      {"0x06 echo", kAccel, "12.5", 1, 0x06, 125, "OK", "12.5"},
      {"0x06 echo of another value", kAccel, "12.5", 1, 0x06, 126, "Fail", ""},
      {"0x10, register and quantity 2", kCount, "70000", 1, 0x10, 2, "OK", "70000"},
      {"0x10 with another quantity", kCount, "70000", 1, 0x10, 1, "Fail", ""},
      {"no definition", kUndefined, "7", 1, 0x06, 7, "over", ""},
      {"another drive", kAccel, "12.5", 2, 0x06, 125, "write", ""},
  };
  for (const Case& c : cases) {
    rows(1);
    row(1, c.reg, QString::fromUtf8(c.write));
    b.grid.setCell(1, BatchCol::State, QStringLiteral("write"));
    b.Response(dev, answer(c.station, c.function, c.reg, c.word));
    EXPECT_EQ(cell(1, BatchCol::State), QString::fromUtf8(c.state)) << c.what;
    EXPECT_EQ(cell(1, BatchCol::Value), QString::fromUtf8(c.value)) << c.what;
  }
  // An answer for a row that is not being written changes nothing.
  rows(1);
  row(1, kAccel, QStringLiteral("12.5"));
  EXPECT_TRUE(b.Response(dev, answer(1, 0x06, kAccel, 125)).empty());
  EXPECT_EQ(cell(1, BatchCol::State), QString());

  // A write lost or refused by the drive fails its row; a lost read does not.
  b.grid.setCell(1, BatchCol::State, QStringLiteral("write"));
  EXPECT_TRUE(b.Lost(dev, test::readRequest(1, kAccel, 1)).empty());
  EXPECT_EQ(b.Lost(dev, test::writeRequest(1, kAccel, 125)), std::vector<int>{1});
  EXPECT_EQ(cell(1, BatchCol::State), QStringLiteral("Fail"));
}

TEST_F(Batch, RowsDeletedDuringACycleDoNotSkipTheNext) {
  rows(3);
  row(1, kPreset, QStringLiteral("40.00"));
  row(2, kAccel, QStringLiteral("12.5"));
  row(3, kTorque, QStringLiteral("1.0"));
  ASSERT_TRUE(b.StartCycle(QLatin1Char('W')));
  EXPECT_EQ(b.WriteStep(dev, comm, false).row, 1);
  EXPECT_EQ(b.WriteStep(dev, comm, false).row, 2);
  b.DeleteRow(1);
  const BatchStep s = b.WriteStep(dev, comm, false);
  EXPECT_EQ(cell(s.row, BatchCol::Address), QString::number(kTorque));
  // The last write waits for its answer; a drive that never gives one
  // does not keep the cycle for ever.
  b.queueTries = 3;
  EXPECT_FALSE(b.WriteStep(dev, comm, false).finished);
  EXPECT_FALSE(b.WriteStep(dev, comm, false).finished);
  EXPECT_TRUE(b.WriteStep(dev, comm, false).finished);
  EXPECT_EQ(comm.queuedCommands().size(), 3u);  // nothing sent twice meanwhile

  b.ToggleMark(1);
  EXPECT_EQ(cell(1, BatchCol::State), QStringLiteral("×"));
  b.ToggleMark(1);
  EXPECT_EQ(cell(1, BatchCol::State), QString());
}

// A damaged record after a good one for the same register: the file's last
// word on that parameter is broken, so neither is written, as the file
// reader (and so restore) takes it.
TEST_F(Batch, ADamagedLaterRecordKeepsTheEarlierOneFromBeingWritten) {
  const QString path = writeFile(QStringLiteral("twice.txt"), "[Record]\nx=06123404D2\ny=101234000pe=Sco11\n");
  ParamFile file;
  ASSERT_TRUE(ReadParamFile(path, file, true));
  ASSERT_TRUE(file.replaced(0));
  ASSERT_TRUE(b.ReadFile(dev, path, true));
  EXPECT_EQ(b.WriteOf(dev, 1, true).kind, BatchWrite::Kind::Refused);
  EXPECT_EQ(b.WriteOf(dev, 1, true).refusal, QStringLiteral("Named again below: not written"));
  EXPECT_NE(b.WriteOf(dev, 2, true).kind, BatchWrite::Kind::Write);
  EXPECT_EQ(b.CountWrites(dev, true).writes, 0);
  // Without the damaged record the earlier one is the file's word again.
  b.DeleteRow(2);
  EXPECT_EQ(b.WriteOf(dev, 1, true).kind, BatchWrite::Kind::Write);
}

// What cannot be written is marked as the file is shown, before any
// Execute, and the mark goes once the drive is found holding the value.
TEST_F(Batch, RefusalsAreMarkedAtLoad) {
  const QString path = writeFile(QStringLiteral("over.txt"),
                                 "[Record]\na=06F0081388\nb=06F011FDE9\nc=06FA020005\n");  // 50.00, 6500.1, 5
  ASSERT_TRUE(b.ReadFile(dev, path, true));
  EXPECT_EQ(cell(1, BatchCol::State), QString());
  EXPECT_EQ(cell(2, BatchCol::State), QStringLiteral("Outside the limits 0.1 to 6500.0"));
  EXPECT_EQ(cell(3, BatchCol::State),
            QStringLiteral("Communication setting: not written (\"Write communication settings\" is off)"));
  // The read cycle keeps the reason in sight.
  ASSERT_TRUE(b.StartCycle(QLatin1Char('R')));
  for (int i = 0; i < 3; ++i) b.ReadStep(dev, comm, 10);
  EXPECT_EQ(cell(1, BatchCol::State), QStringLiteral("read"));
  EXPECT_EQ(cell(2, BatchCol::State), QStringLiteral("Outside the limits 0.1 to 6500.0"));
  // The drive holds it already: nothing is written, nothing is refused.
  b.grid.setCell(2, BatchCol::Value, cell(2, BatchCol::Write));
  b.includeComm = true;
  EXPECT_EQ(b.MarkRefusals(dev, true), (std::vector<int>{2, 3}));
  EXPECT_EQ(cell(2, BatchCol::State), QString());
  EXPECT_EQ(cell(3, BatchCol::State), QString());
}

// Execute's question counts and names what the cycle will write, what it
// refuses and which communication settings it leaves out; communication,
// initialisation and password rows get a question of their own, and rows
// the user holds back there are not written.
class BatchQuestionTest : public Batch {
 protected:
  void SetUp() override {
    Batch::SetUp();
    dev.vL.push_back(entry(0xFA00, "PA.00", 0, "0", "7", 3));
    dev.vL.push_back(entry(0xFA02, "PA.02", 0, "1", "247", 1));
    dev.vL.push_back(entry(0x1F00, "PP.00", 0, "0", "65535", 0, 16));
    dev.vL.push_back(entry(0x1F01, "PP.01", 0, "0", "2", 0, 1));
    // The value list is kept in register order.
    std::sort(dev.vL.begin(), dev.vL.end(), [](const TValRec& x, const TValRec& y) { return x.a < y.a; });
    rows(6);
    row(1, kPreset, QStringLiteral("12.50"));
    b.grid.setCell(1, BatchCol::Value, QStringLiteral("50.00"));
    row(2, kAccel, QStringLiteral("7000.0"));  // beyond its maximum
    b.grid.setCell(2, BatchCol::Value, QStringLiteral("10.0"));
    row(3, 0xFA02, QStringLiteral("1"));  // another drive's station address
    b.grid.setCell(3, BatchCol::Value, QStringLiteral("5"));
    row(4, 0xFA00, QStringLiteral("3"));  // the same baud rate: nothing to write
    b.grid.setCell(4, BatchCol::Value, QStringLiteral("3"));
    row(5, 0x1F01, QStringLiteral("1"));
    b.grid.setCell(5, BatchCol::Value, QStringLiteral("0"));
    row(6, 0x1F00, QStringLiteral("1234"));
  }
};

TEST_F(BatchQuestionTest, TheQuestionNamesWhatWillBeWrittenAndWhatNot) {
  const BatchCount c = b.CountWrites(dev, true);
  EXPECT_EQ(c.writes, 3);
  EXPECT_EQ(c.refused, (std::vector<int>{2, 3}));
  const BatchQuestion q = BatchQuestionOf(c, true);
  EXPECT_EQ(q.summary,
            QStringLiteral("3 to write, 1 refused: P0.17 = 7000.0 > 6500.0\n"
                           "1 communication settings not written (tick \"Write communication settings\" to write "
                           "them): PA.02 5→1\n"
                           "3 parameters will change:"));
  EXPECT_EQ(q.list, (QStringList{"P0.08 50.00→12.50", "PP.01 0→1", "PP.00 -.-→1234"}));
  EXPECT_EQ(q.question, QStringLiteral("3 parameters need to modified. you sure to change?"));
  const BatchQuestion zh = BatchQuestionOf(c, false);
  EXPECT_TRUE(zh.summary.startsWith(QStringLiteral("3 个写入，1 个拒绝：P0.17 = 7000.0 > 6500.0\n")))
      << zh.summary.toStdString();
  EXPECT_TRUE(zh.summary.endsWith(QStringLiteral("将修改 3 个参数："))) << zh.summary.toStdString();
  EXPECT_EQ(zh.question, QStringLiteral("总共有《3》个参数需要修改  确定要改吗？"));

  const BatchQuestion guarded = BatchGuardedQuestionOf(c, true);
  EXPECT_EQ(guarded.list, (QStringList{"PP.01 0→1 (parameter initialisation)", "PP.00 -.-→1234 (password)"}));
  EXPECT_EQ(BatchGuardedQuestionOf(c, false).list, (QStringList{"PP.01 0→1（参数初始化）", "PP.00 -.-→1234（密码）"}));

  // Asked for, the station address is written too, and asked about apart.
  b.includeComm = true;
  const BatchCount with = b.CountWrites(dev, true);
  EXPECT_EQ(with.writes, 4);
  EXPECT_TRUE(with.skipped.empty());
  ASSERT_EQ(with.guarded().size(), 3u);
  EXPECT_EQ(with.guarded()[0].code, QStringLiteral("PA.02"));
  EXPECT_EQ(with.guarded()[0].guard, GuardedKind::Communication);
  // Nothing guarded: no second question.
  rows(1);
  row(1, kPreset, QStringLiteral("12.50"));
  EXPECT_TRUE(BatchGuardedQuestionOf(b.CountWrites(dev, true), true).list.isEmpty());
}

TEST_F(BatchQuestionTest, RowsHeldBackAreNotWritten) {
  const BatchCount c = b.CountWrites(dev, true);
  b.HoldRows(c.guarded());
  ASSERT_TRUE(b.StartCycle(QLatin1Char('W')));
  std::vector<uint16_t> written;
  for (int tick = 0; tick < 20; ++tick) {
    const BatchStep s = b.WriteStep(dev, comm, true);
    if (s.finished) break;
    if (s.queued) written.push_back(comm.queuedCommands().back().reg());
    test::LinkInternals::commandQueue(comm).clear();
  }
  EXPECT_EQ(written, std::vector<uint16_t>{kPreset});  // neither the address nor PP.00/PP.01
  EXPECT_EQ(cell(5, BatchCol::State), QStringLiteral("Not confirmed: not written"));
  EXPECT_EQ(cell(3, BatchCol::State),
            QStringLiteral("Communication setting: not written (\"Write communication settings\" is off)"));
  // The next Execute asks again.
  EXPECT_EQ(b.CountWrites(dev, true).writes, 3);
}

// Which registers are a family's communication settings, initialisation and
// password: per model, and the shipped database's parameters there are the
// ones named so in every shipped type.
TEST(GuardedSettings, PerFamilyAndInTheShippedData) {
  using Regs = std::array<uint16_t, 4>;
  const Regs general{0xFA00, 0xFA01, 0xFA02, 0xFA04}, threeDigit{600, 601, 602, 604};
  const struct {
    const char* model;
    Regs comm;
    uint16_t init, password;
  } cases[] = {
      {"V7111", general, 0x1F01, 0x1F00},    {"V7111X", general, 0x1F01, 0x1F00}, {"YR311X", general, 0x1F01, 0x1F00},
      {"K8111DJX", general, 0x1F01, 0x1F00}, {"MV411X", threeDigit, 117, 118},    {"MV411", threeDigit, 117, 118},
      {"K8111X", threeDigit, 117, 118},      {"RW911X", threeDigit, 117, 113},    {"RW911", threeDigit, 117, 113},
      {"ACS880", general, 0x1F01, 0x1F00},
  };
  for (const auto& c : cases) {
    const GuardedRegisters g = GuardedRegistersOf(DriveTraits::Of(QString::fromLatin1(c.model)));
    EXPECT_EQ(g.comm, c.comm) << c.model;
    EXPECT_EQ(g.init, c.init) << c.model;
    EXPECT_EQ(g.password, c.password) << c.model;
    const DriveTraits t = DriveTraits::Of(QString::fromLatin1(c.model));
    EXPECT_EQ(GuardedSettingOf(t, c.comm[2]), GuardedKind::Communication) << c.model;
    EXPECT_EQ(GuardedSettingOf(t, c.init), GuardedKind::Initialisation) << c.model;
    EXPECT_EQ(GuardedSettingOf(t, c.password), GuardedKind::Password) << c.model;
    EXPECT_EQ(GuardedSettingOf(t, 0xF008), GuardedKind::None) << c.model;
  }

  const QString connection = QStringLiteral("guarded-check");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(QStringLiteral(KELVARA_SHIPPED_DB));
    ASSERT_TRUE(db.open());
    for (const char* type : {"V7111", "V7111X", "MV411", "MV411X", "RW911", "RW911X"}) {
      const GuardedRegisters g = GuardedRegistersOf(DriveTraits::Of(QString::fromLatin1(type)));
      const std::pair<int, QStringList> expected[] = {
          {g.comm[0], {"波特率", "Baud rate"}},
          {g.comm[1], {"数据格式", "Data format"}},
          {g.comm[2], {"本机地址", "Station address"}},
          {g.comm[3], {"通讯超时时间", "Communication timeout"}},
          {g.init, {"参数初始化", "Parameter initialisation"}},
          {g.password, {"用户密码", "User password"}},
      };
      for (const auto& [reg, names] : expected) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT Name FROM V7111 WHERE DevType=:t AND ID=:id"));
        q.bindValue(QStringLiteral(":t"), QString::fromLatin1(type));
        q.bindValue(QStringLiteral(":id"), reg);
        const QString name = q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("(none)");
        EXPECT_TRUE(names.contains(name)) << type << " " << reg << " " << name.toStdString();
      }
    }
  }
  QSqlDatabase::removeDatabase(connection);
}
