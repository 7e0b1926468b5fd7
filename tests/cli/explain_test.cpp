// kelvara-cli explain: frames as logs write them, grouped from the command
// line, and in words against the shipped installation.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "cli/CliRunner.h"
#include "cli/ExplainCommand.h"
#include "link/HexText.h"
#include "support/frames.h"
#include "support/shipped_home.h"

using namespace kelvara;
using namespace kelvara::cli;

namespace {

// Each case feeds one log line to ParseFrameText. An accepted line must come back as the listed
// bytes once printed with BytesToHexSpaced and trimmed, and a refused line must leave a reason in
// why. Single-digit bytes count too: "recv 1 3 2 0 64" gives 01 03 02 00 64.
TEST(ExplainFrames, ReadAsLogsWriteThem) {
  const struct {
    const char* text;
    bool ok;
    const char* bytes;  // as BytesToHexSpaced writes them, trimmed
  } cases[] = {
      {"01 03 70 00 00 0C 5F 0F", true, "01 03 70 00 00 0C 5F 0F"},
      {"0103F00800015F0F", true, "01 03 F0 08 00 01 5F 0F"},
      {"0x01,0x83,0x02", true, "01 83 02"},
      {"[01][03][00][00][00][01][84][0A]", true, "01 03 00 00 00 01 84 0A"},  // libmodbus' debug lines
      {"<01><83><02>", true, "01 83 02"},
      {"TX: 01 06 20 00 00 01", true, "01 06 20 00 00 01"},
      {"> 01 06", true, "01 06"},
      {"recv 1 3 2 0 64", true, "01 03 02 00 64"},
      {"01:03:02", true, "01 03 02"},
      {"   ", true, ""},
      {"01 0G", false, ""},
      {"ABC", false, ""},                 // an odd run of digits is no bytes
      {"12:30:01.250 01 03", false, ""},  // a time in front
      {"01 03 TX 00", false, ""},         // a direction only in front
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> out;
    QString why;
    EXPECT_EQ(ParseFrameText(QString::fromLatin1(c.text), out, &why), c.ok) << c.text;
    // Only a successful parse is compared byte for byte; a refused line is checked only for a
    // non-empty reason, not for its wording.
    if (c.ok)
      EXPECT_EQ(BytesToHexSpaced(out.data(), out.size()).trimmed().toStdString(), c.bytes) << c.text;
    else
      EXPECT_FALSE(why.isEmpty()) << c.text;
  }
  // A runaway line is refused, not read on.
  std::vector<uint8_t> out;
  QString why;
  // Twice (kMaxExplainBytes + 1) hex digits make exactly one byte over the limit. The reason
  // checked below implies a limit of 512, so the line holds 1026 characters, or 513 bytes, and
  // must be refused rather than read on.
  EXPECT_FALSE(ParseFrameText(QString(2 * (kMaxExplainBytes + 1), QLatin1Char('A')), out, &why));
  EXPECT_EQ(why, QStringLiteral("more than 512 bytes"));
}

// Consecutive arguments of one or two characters are joined with spaces into one frame, and any
// longer argument stands alone and ends the run before it. In the last case "01" and "03" become
// "01 03", the long frame stays whole, and the trailing "01" is a frame of its own.
TEST(ExplainFrames, ArgumentsOfOneOrTwoCharactersInARowAreOneFrame) {
  const struct {
    QStringList args;
    QStringList frames;
  } cases[] = {
      {{"01", "83", "02", "C0", "F1"}, {"01 83 02 C0 F1"}},
      {{"01 03 70 00 00 0C 5F 0F", "01 83 02 C0 F1"}, {"01 03 70 00 00 0C 5F 0F", "01 83 02 C0 F1"}},
      {{"0103F0080001", "1", "3", "2", "0", "64"}, {"0103F0080001", "1 3 2 0 64"}},
      {{"01", "03", "0103F0080001", "01"}, {"01 03", "0103F0080001", "01"}},
  };
  // Joining with '|' keeps the argument boundaries visible in a failure message.
  for (const auto& c : cases) EXPECT_EQ(GroupFrameArguments(c.args), c.frames) << c.args.join('|').toStdString();
}

// The frame arguments are already grouped when they reach the request, and "-" must be the only
// frame. A bare explain, a --type without a value and --type on a read are all refused.
TEST(ExplainFrames, CommandLine) {
  ParseResult p = ParseCliArgs({"explain", "01", "83", "02", "C0", "F1", "--type", "V7111", "--english"});
  ASSERT_TRUE(p.ok) << p.error.toStdString();
  EXPECT_EQ(p.request.command, Command::Explain);
  EXPECT_EQ(p.request.frames, QStringList{"01 83 02 C0 F1"});
  EXPECT_EQ(p.request.typeKey, QStringLiteral("V7111"));
  EXPECT_TRUE(p.request.english);
  p = ParseCliArgs({"explain", "-"});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.request.frames, QStringList{"-"});
  for (const QStringList& bad :
       {QStringList{"explain"}, QStringList{"explain", "-", "01"}, QStringList{"explain", "01", "--type"},
        QStringList{"read", "SIM", "1", "0", "--type", "V7111"}})
    EXPECT_FALSE(ParseCliArgs(bad).ok) << bad.join(' ').toStdString();
}

// The shipped installation: station 1 a V7111 drive, 2 a pump, 3 a
// compressor; the language setting Chinese.
class Explain : public ::testing::Test {
 protected:
  // Each test gets a fresh copy of the shipped installation in its own temporary directory, so no
  // test sees what another changed.
  Explain() { test::CopyShippedInstallation(home); }
  // Parses "explain" plus the arguments as the program would and hands input to RunExplain as
  // standard input. Both output streams are flushed before returning so the fields hold everything
  // written.
  int explain(const QStringList& args, const QString& input = QString()) {
    const ParseResult p = ParseCliArgs(QStringList{"explain"} + args);
    EXPECT_TRUE(p.ok) << p.error.toStdString();
    QString inText = input;
    outText.clear();
    errText.clear();
    QTextStream in(&inText), out(&outText), err(&errText);
    const int code = RunExplain(p.request, home.path() + QLatin1Char('/'), in, out, err);
    out.flush();
    err.flush();
    return code;
  }
  // Empty pieces are dropped, so a trailing newline adds no element.
  QStringList lines() const { return outText.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }

  QTemporaryDir home;
  QString outText, errText;
};

// A write of 1250 (0x04E2) to 0xF008 is named after station 1's drive and parameter in the
// installation's Chinese. With --type, station 1 is told only as that type, and --english picks
// the language. A type the database lacks is a usage error with one message line.
TEST_F(Explain, NamesTheInstallationsDrivesAndParametersInItsLanguage) {
  const auto request = test::withCrc({0x01, 0x06, 0xF0, 0x08, 0x04, 0xE2});
  const QString hex = QString::fromStdString(test::hexOf(request));
  EXPECT_EQ(explain({hex}), kExitOk) << errText.toStdString();
  EXPECT_EQ(outText, hex + QStringLiteral("\t站号 1（1号变频器 V7111）：写 0xF008（P0.08 预置频率） = 1250（12.50 "
                                          "Hz）（请求，或变频器确认写入的回显）；CRC 正确\n"));
  // --type: every station is a nameless drive of that type.
  EXPECT_EQ(explain({hex, "--type", "V7111X", "--english"}), kExitOk);
  EXPECT_EQ(outText,
            hex + QStringLiteral("\tstation 1 (V7111X): the write of 1250 (12.50 Hz) to 0xF008 (P0.08 "
                                 "Preset frequency) (a request, or the drive's echo confirming it); CRC ok\n"));
  EXPECT_EQ(explain({hex, "--type", "V9999"}), kExitUsage);
  EXPECT_EQ(errText, QStringLiteral("kelvara-cli: no parameters of type V9999 in the database\n"));
}

// Frames from standard input are paired in order. The answer after a read of 0x0005 is decoded as
// that register: 0x004B = 75, shown as 7.5 kW. The refusal after the second read names the same
// register. The last answer follows the refusal, not a read, so it is told on its own.
TEST_F(Explain, AnAnswerIsReadAgainstTheRequestBeforeIt) {
  const QString read = QString::fromStdString(test::hexOf(test::withCrc({0x02, 0x03, 0x00, 0x05, 0x00, 0x01})));
  const QString answer = QString::fromStdString(test::hexOf(test::withCrc({0x02, 0x03, 0x02, 0x00, 0x4B})));
  const QString refusal = QString::fromStdString(test::hexOf(test::withCrc({0x02, 0x83, 0x02})));
  EXPECT_EQ(explain({"-", "--english"}, read + "\n" + answer + "\n" + read + "\n" + refusal + "\n" + answer + "\n"),
            kExitOk);
  const QStringList l = lines();
  ASSERT_EQ(l.size(), 5) << outText.toStdString();
  EXPECT_EQ(l[1], answer + QStringLiteral("\tstation 2 (2号水泵 MV411X) answered the read of 0x0005 (P005 Output "
                                          "power): P005 Output power = 75 (7.5 kW)"));
  EXPECT_EQ(l[3], refusal + QStringLiteral("\tstation 2 (2号水泵 MV411X) refused the read of 0x0005 (P005 Output "
                                           "power): exception 2 (illegal data address) — the drive has no such "
                                           "register, or the range runs past its last one"));
  // An answer with no request before it is said on its own.
  EXPECT_EQ(l[4], answer + QStringLiteral("\tanswer from station 2 (2号水泵 MV411X): 1 register: 75; CRC ok"));
}

// The comment line and the blank line are skipped silently. "not a frame" is named by its line
// number (3, counting the comment) and skipped, both good frames are still explained, and the exit
// code reports the failure.
TEST_F(Explain, LinesThatAreNoFrameAreNamedAndTheRestExplained) {
  EXPECT_EQ(explain({"-"}, "# a comment\n01 83 02 C0 F1\nnot a frame\n\n01 83 02 C0 F1\n"), kExitCommFailure);
  EXPECT_EQ(lines().size(), 2);
  EXPECT_EQ(errText, QStringLiteral("kelvara-cli: line 3 passed over: 'not' is no hex byte\n"
                                    "kelvara-cli: 1 line was no frame\n"));
  // On the command line a frame that is no hex is bad usage, and nothing is said.
  EXPECT_EQ(explain({"01 83 02 C0 F1", "01 8G"}), kExitUsage);
  // On the command line one bad frame stops the run before anything is explained, so even the
  // valid first frame prints nothing.
  EXPECT_TRUE(outText.isEmpty());
  EXPECT_EQ(errText, QStringLiteral("kelvara-cli: frame '01 8G': '8G' is no hex byte\n"));
}

}  // namespace
