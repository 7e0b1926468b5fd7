// The navigation tree as data: one node per drive ("name_station") with the
// entries that open its windows, and the rules that read a node back. An
// installation of several lines shows a node per line above its drives.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelvara {

class TDevList;
struct SessionLine;
struct SysSettings;

enum class TreeEntry { Device, RealTime, ParamList, Upload, Keyboard, Oscilloscope, FaultLog, None, Line };

struct TreeNode {
  QString text;
  TreeEntry entry = TreeEntry::Device;
  bool expanded = false;   // device nodes: the drive's remembered state
  bool showPanel = false;  // device nodes: its panel was open at the last exit
  uint8_t station = 0;
  std::vector<TreeNode> children;
  int line = 1;         // the line of the drive (or of the line node)
  bool greyed = false;  // a line the settings lack, and its drives: never polled
};

// The entries under every drive, those switched off in the settings left out.
std::vector<TreeNode> BuildTreeModel(TDevList& devices, const SysSettings& settings, bool english);
// The whole installation: with one line the drives as above; with more, a
// node per line ("线路 2：水泵房 (/dev/ttyUSB1, 19200)"), its drives beneath.
std::vector<TreeNode> BuildTreeModel(const std::vector<std::unique_ptr<SessionLine>>& lines,
                                     const SysSettings& settings, bool english);
// A line node's text for a number the settings lack.
QString MissingLineText(int number, bool english);

// The caption of an entry in either language.
QString TreeEntryText(TreeEntry entry, bool english);
// Which entry a caption names (Chinese or English), or None.
TreeEntry TreeEntryOf(const QString& text);

// The station a device node's text names: up to three characters after its
// last "_", or -1.
int StationOfNodeText(const QString& text);

}  // namespace kelvara
