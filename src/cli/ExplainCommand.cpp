#include "cli/ExplainCommand.h"

#include <QRegularExpression>
#include <optional>

#include "app/AppSession.h"
#include "app/DatabaseNames.h"
#include "cli/CliRunner.h"
#include "link/FrameWords.h"
#include "link/HexText.h"
#include "link/Texts.h"

namespace kelvara::cli {

namespace {

// Words a log puts in front of a frame to say which way it went.
bool isDirection(const QString& word) {
  static const QStringList kWords{QStringLiteral("-"),    QStringLiteral("TX"),       QStringLiteral("RX"),
                                  QStringLiteral("SEND"), QStringLiteral("SENT"),     QStringLiteral("RECV"),
                                  QStringLiteral("READ"), QStringLiteral("RECEIVED"), QStringLiteral("REQ"),
                                  QStringLiteral("RSP"),  QStringLiteral("REQUEST"),  QStringLiteral("RESPONSE"),
                                  QStringLiteral("IN"),   QStringLiteral("OUT")};
  return kWords.contains(word.toUpper());
}

bool allHex(const QString& word) {
  for (QChar c : word)
    if (!IsHexDigit(c)) return false;
  return !word.isEmpty();
}

// A request the program or another master sends, by its shape.
bool isRequest(const std::vector<uint8_t>& f) {
  if (f.size() < 8) return false;
  switch (f[1]) {
    case 0x03:
    case 0x06: return f.size() == 8;
    case 0x10: return f.size() == size_t{f[6]} + 9;
  }
  return false;
}

// Whether `f` can be the answer to `request`: the same station and
// function (or its exception), and not a request of its own; a single
// write is answered by its echo.
bool answers(const std::vector<uint8_t>& request, const std::vector<uint8_t>& f) {
  if (f.size() < 2 || f[0] != request[0] || (f[1] & 0x7F) != request[1]) return false;
  if (f[1] & 0x80) return true;
  if (request[1] == 0x06) return f == request;
  return !isRequest(f);
}

}  // namespace

bool ParseFrameText(const QString& text, std::vector<uint8_t>& out, QString* why) {
  out.clear();
  QString t = text;
  static const QRegularExpression kSeparators(QStringLiteral("[\\[\\]<>,;:|]"));
  t.replace(kSeparators, QStringLiteral(" "));
  const QStringList words = t.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  bool started = false;
  for (QString w : words) {
    if (!started && isDirection(w)) continue;
    started = true;
    if (w.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) w = w.mid(2);
    if (!allHex(w) || (w.size() > 2 && w.size() % 2 != 0)) {
      if (why) *why = QStringLiteral("'%1' is no hex byte").arg(w);
      return false;
    }
    if (w.size() == 1) w.prepend(QLatin1Char('0'));
    for (qsizetype i = 0; i < w.size(); i += 2) out.push_back(HexPairToByte(w[i], w[i + 1]));
    if (out.size() > static_cast<size_t>(kMaxExplainBytes)) {
      if (why) *why = QStringLiteral("more than %1 bytes").arg(kMaxExplainBytes);
      return false;
    }
  }
  return true;
}

QStringList GroupFrameArguments(const QStringList& args) {
  QStringList frames;
  QStringList bytes;
  for (const QString& a : args) {
    if (a.trimmed().size() <= 2) {
      bytes << a;
      continue;
    }
    if (!bytes.isEmpty()) frames << bytes.join(QLatin1Char(' '));
    bytes.clear();
    frames << a;
  }
  if (!bytes.isEmpty()) frames << bytes.join(QLatin1Char(' '));
  return frames;
}

int RunExplain(const CliRequest& request, const QString& programFolder, QTextStream& in, QTextStream& out,
               QTextStream& err) {
  AppSession session(programFolder);
  session.startLogic();
  const bool english = request.english || session.settings.English;
  std::optional<DatabaseNames> names;
  if (!request.typeKey.isEmpty()) {
    if (session.database.SearchParams(request.typeKey).empty()) {
      err << "kelvara-cli: no parameters of type " << request.typeKey << " in the database" << Qt::endl;
      return kExitUsage;
    }
    names.emplace(session.comm, session.database, request.typeKey);
  } else {
    // The drives of the installation name their stations.
    names.emplace(*session.devices, session.database);
  }
  const FrameWords words(*names, english);

  const bool fromInput = request.frames.size() == 1 && request.frames.front() == QLatin1String("-");
  std::vector<uint8_t> request0;  // the last request, for the answer after it
  // Read from a log, a request's line waits for the next frame: when that
  // is no answer to it (or the log ends), the request is marked as one
  // that got none. A broadcast (station 0) is never answered.
  QString held;
  const auto release = [&](bool answered) {
    if (held.isEmpty()) return;
    out << held << (answered ? QString() : ZhEn(english, "；日志中没有它的应答", "; no answer to it in the log"))
        << '\n';
    held.clear();
  };
  const auto explain = [&](const std::vector<uint8_t>& f) {
    const QString hex = BytesToHexSpaced(f.data(), f.size()).trimmed();
    if (!request0.empty() && answers(request0, f)) {
      release(true);
      out << hex << '\t' << words.answer(request0, f) << '\n';
      request0.clear();
    } else {
      release(false);
      const QString line = hex + QLatin1Char('\t') + words.frame(f);
      request0 = isRequest(f) ? f : std::vector<uint8_t>();
      if (fromInput && !request0.empty() && request0[0] != 0)
        held = line;
      else
        out << line << '\n';
    }
  };

  if (!fromInput) {
    // Every frame is checked before any is said: a typing error is usage.
    std::vector<std::vector<uint8_t>> frames;
    for (const QString& text : request.frames) {
      std::vector<uint8_t> f;
      QString why;
      if (!ParseFrameText(text, f, &why) || f.empty()) {
        err << "kelvara-cli: frame '" << text
            << "': " << (f.empty() && why.isEmpty() ? QStringLiteral("no bytes") : why) << Qt::endl;
        return kExitUsage;
      }
      frames.push_back(std::move(f));
    }
    for (const auto& f : frames) explain(f);
    out.flush();
    return kExitOk;
  }

  int bad = 0;
  for (int number = 1; !in.atEnd(); ++number) {
    const QString line = in.readLine();
    if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#'))) continue;
    std::vector<uint8_t> f;
    QString why;
    if (!ParseFrameText(line, f, &why)) {
      out.flush();
      err << "kelvara-cli: line " << number << " passed over: " << why << Qt::endl;
      ++bad;
      continue;
    }
    explain(f);
  }
  release(false);
  out.flush();
  if (bad == 0) return kExitOk;
  err << "kelvara-cli: " << bad << (bad == 1 ? " line was" : " lines were") << " no frame" << Qt::endl;
  return kExitCommFailure;
}

}  // namespace kelvara::cli
