// kelvara-cli explain: Modbus frames in words, given as hex on the command
// line or one a line on standard input (a log of another tool), with the
// decoder the program's banner, fault log and serial monitor use.
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <cstdint>
#include <vector>

#include "cli/CliArgs.h"

namespace kelvara::cli {

// Most bytes one line may hold: a request and its answer, whole.
constexpr int kMaxExplainBytes = 512;

// The bytes of one frame as a log writes it: pairs of hex digits with or
// without blanks, "0x" before a byte, commas, colons and brackets between
// them ("[01][03]"), a direction in front ("TX:", ">", "recv") passed over.
// False with `why` when a word is no hex or the line holds too many bytes;
// an empty line gives no bytes and true.
bool ParseFrameText(const QString& text, std::vector<uint8_t>& out, QString* why = nullptr);

// The frames of the command line: an argument of more than two characters
// is a frame of its own ("01 03 70 00 00 0C 5F 0F", "0103F00800"); arguments
// of one or two characters in a row are the bytes of one frame
// (01 83 02 C0 F1).
QStringList GroupFrameArguments(const QStringList& args);

// Prints each frame on its own line: its bytes in hex, a tab, and its words;
// an answer after the request it answers is read against it. The drives of
// the installation in `programFolder` name their stations (or every station
// is of the type --type names), its database names the parameters, and its
// language setting chooses the words' (--english: English). Reads
// standard input (`in`) when the only frame is "-". Exit 0 when every
// frame was read; 1 when a line of standard input was no hex (each is named
// on `err`, the others are still explained); 2 for a frame on the command
// line that is no hex, or a type the database does not know.
int RunExplain(const CliRequest& request, const QString& programFolder, QTextStream& in, QTextStream& out,
               QTextStream& err);

}  // namespace kelvara::cli
