// The navigation tree as data: one node per drive ("name_station") with the
// entries that open its windows, and the rules that read a node back.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace kelvara {

class TDevList;
struct SysSettings;

enum class TreeEntry { Device, RealTime, ParamList, Upload, Keyboard, Oscilloscope, FaultLog, None };

struct TreeNode {
  QString text;
  TreeEntry entry = TreeEntry::Device;
  bool expanded = false;   // device nodes: the drive's remembered state
  bool showPanel = false;  // device nodes: its panel was open at the last exit
  uint8_t station = 0;
  std::vector<TreeNode> children;
};

// The entries under every drive, those switched off in the settings left out.
std::vector<TreeNode> BuildTreeModel(TDevList& devices, const SysSettings& settings, bool english);

// The caption of an entry in either language.
QString TreeEntryText(TreeEntry entry, bool english);
// Which entry a caption names (Chinese or English), or None.
TreeEntry TreeEntryOf(const QString& text);

// The station a device node's text names: up to three characters after its
// last "_", or -1.
int StationOfNodeText(const QString& text);

}  // namespace kelvara
