/*
 * Turns the drive list, or a list of lines each holding drives, into plain TreeNode data for the
 * navigation tree, with captions in either language taken from one table. The line overload calls
 * the per-drive overload for each line. It then stamps the line number on every drive and entry
 * node below that line, and greys the drives of lines the settings lack. TreeEntryOf and
 * StationOfNodeText read captions and node text back, so the text alone tells which entry and
 * station were clicked.
 */
#include "app/DeviceTree.h"

#include "app/AppSession.h"
#include "app/SysSettings.h"
#include "device/DeviceClass.h"
#include "link/DevListClass.h"
#include "link/ValueFormat.h"

namespace kelvara {

namespace {

struct EntryText {
  TreeEntry entry;
  const char* zh;
  const char* en;
};

// Both lookups below scan these rows in order, so an entry missing here gets an empty caption and
// is never recognised.
constexpr EntryText kEntries[] = {
    {TreeEntry::RealTime, "实时监控", "Real-time Monitoring"}, {TreeEntry::ParamList, "参数列表", "Parameter List"},
    {TreeEntry::Upload, "导入参数", "upload Parameters"},      {TreeEntry::Keyboard, "操作键盘", "Operate Keyboard"},
    {TreeEntry::Oscilloscope, "示波器", "Oscilloscope"},       {TreeEntry::FaultLog, "故障记录", "Fault Log"},
};

}  // namespace

QString TreeEntryText(TreeEntry entry, bool english) {
  for (const EntryText& e : kEntries)
    if (e.entry == entry) return QString::fromUtf8(english ? e.en : e.zh);
  return {};
}

TreeEntry TreeEntryOf(const QString& text) {
  // Either language matches, so a caption made before a language switch still resolves.
  for (const EntryText& e : kEntries)
    if (text == QString::fromUtf8(e.zh) || text == QString::fromUtf8(e.en)) return e.entry;
  return TreeEntry::None;
}

std::vector<TreeNode> BuildTreeModel(TDevList& devices, const SysSettings& settings, bool english) {
  std::vector<TreeNode> nodes;
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    const TDeviceClass* d = devices.Device(i);
    TreeNode node;
    // A drive named Pump at station 3 becomes "Pump_3", the form StationOfNodeText parses back.
    node.text = d->DevName() + QLatin1Char('_') + QString::number(d->DevID());
    node.station = d->DevID();
    node.expanded = d->treeExpanded();
    node.showPanel = d->panelOpen();
    const std::pair<TreeEntry, bool> entries[] = {
        {TreeEntry::RealTime, true},
        {TreeEntry::ParamList, true},
        {TreeEntry::Upload, settings.inParam},
        {TreeEntry::Keyboard, settings.keyBoard},
        {TreeEntry::Oscilloscope, settings.oscill},
        {TreeEntry::FaultLog, settings.fault},
    };
    // Entry nodes carry the drive's station so a click on them finds the drive; they start
    // collapsed with no panel.
    for (auto [entry, shown] : entries)
      if (shown) node.children.push_back(TreeNode{TreeEntryText(entry, english), entry, false, false, d->DevID(), {}});
    nodes.push_back(std::move(node));
  }
  return nodes;
}

QString MissingLineText(int number, bool english) {
  return english ? QStringLiteral("Line %1: not in the settings; its drives are not polled").arg(number)
                 : QStringLiteral("线路 %1：设置中没有这条线路，它的变频器不轮询").arg(number);
}

std::vector<TreeNode> BuildTreeModel(const std::vector<std::unique_ptr<SessionLine>>& lines,
                                     const SysSettings& settings, bool english) {
  // A single line gets no line node: its drives sit at the top level.
  if (lines.size() == 1) return BuildTreeModel(*lines.front()->devices, settings, english);
  std::vector<TreeNode> nodes;
  for (const auto& l : lines) {
    TreeNode node;
    node.entry = TreeEntry::Line;
    node.line = l->number();
    node.greyed = !l->present;
    node.expanded = true;
    if (!l->present) {
      node.text = MissingLineText(l->number(), english);
    } else {
      // Line 1's port is the window's own settings ([Device]).
      LineSettings shown = l->settings;
      // Only the LinePortSettings part of the copy is overwritten, from the window's settings; the
      // rest of the line's settings stay for the label.
      if (l->number() == kFirstLine) static_cast<LinePortSettings&>(shown) = settings;
      node.text = LineLabel(shown, english);
    }
    node.children = BuildTreeModel(*l->devices, settings, english);
    // The per-drive overload leaves line at its default 1, so drives and their entries get it
    // here; only drives take the grey.
    for (TreeNode& d : node.children) {
      d.line = node.line;
      d.greyed = node.greyed;
      for (TreeNode& e : d.children) e.line = node.line;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

int StationOfNodeText(const QString& text) {
  const int p = LastUnderscorePos(text);
  // A position of 0 gives -1 without parsing anything.
  if (p == 0) return -1;
  bool ok = false;
  const int station = text.mid(p, 3).toInt(&ok);
  return ok ? station : -1;
}

}  // namespace kelvara
