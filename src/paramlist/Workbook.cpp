#include "paramlist/Workbook.h"

#include <QDir>

#include "link/Modules.h"
#include "link/Texts.h"
#include "paramlist/WorkbookModule.h"

namespace kelvara {

namespace {

struct Codec {
  const WorkbookModule* module = nullptr;  // loaded and of our version
  ModuleLoad load;
};

// Loaded once, on the first workbook read or written, from whichever thread.
const Codec& codec() {
  static const Codec loaded = [] {
    Codec c;
    c.load = LoadModule(ExecutableFolder(), QStringLiteral(KELVARA_WORKBOOK_MODULE_FILE), kWorkbookModuleEntry);
    if (c.load.entry) c.module = reinterpret_cast<WorkbookModuleEntry>(c.load.entry)(kWorkbookModuleVersion);
    return c;
  }();
  return loaded;
}

// Why no workbook can be read or written: the module is missing, broken or
// of another version.
bool codecMissing(const Codec& c, QString* error, bool english) {
  if (!error) return false;
  const QString path = QDir::toNativeSeparators(c.load.path);
  if (c.load.entry)
    *error = ZhEn(english, "工作簿模块 %1 属于另一个版本的 Kelvara",
                  "the workbook module %1 is of another version of Kelvara")
                 .arg(path);
  else if (c.load.found)
    *error = ZhEn(english, "无法加载工作簿模块 %1：%2", "the workbook module %1 cannot be loaded: %2")
                 .arg(path, c.load.problem);
  else
    *error =
        ZhEn(english, "缺少工作簿模块 %1；请重新安装 Kelvara", "the workbook module %1 is missing; reinstall Kelvara")
            .arg(path);
  return false;
}

}  // namespace

bool WorkbooksAvailable(QString* error, bool english) {
  const Codec& c = codec();
  return c.module || codecMissing(c, error, english);
}

bool WriteWorkbook(const QString& templatePath, const QString& outPath, const std::vector<SheetCell>& cells,
                   QString* error, bool english) {
  const Codec& c = codec();
  if (!c.module) return codecMissing(c, error, english);
  return c.module->writeWorkbook(templatePath, outPath, cells, error, english);
}

bool ReadFirstSheet(const QString& path, Sheet& sheet, QString* error, bool english) {
  const Codec& c = codec();
  if (!c.module) return codecMissing(c, error, english);
  return c.module->readFirstSheet(path, sheet, error, english);
}

}  // namespace kelvara
