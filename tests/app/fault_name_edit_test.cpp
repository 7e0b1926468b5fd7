// The fault-name editor without its window: the key a drive's names are
// kept under, the check of what was typed, and the corrected name shown
// for the drive afterwards.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/FaultNameEdit.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"
#include "link/CommLayer.h"
#include "support/test_database.h"

using namespace kelvara;

namespace {

class FaultNameEdit : public ::testing::Test {
 protected:
  TDeviceClass& drive(const char* type) {
    drives.push_back(std::make_unique<TDeviceClass>(comm, QStringLiteral("D"), QStringLiteral("01")));
    drives.back()->setsType(QString::fromLatin1(type));
    return *drives.back();
  }
  CommLayer comm;
  std::vector<std::unique_ptr<TDeviceClass>> drives;
};

}  // namespace

TEST_F(FaultNameEdit, TableTypeIsTheKeyThePanelReads) {
  const struct {
    const char* type;
    const char* zh;
    const char* en;
  } cases[] = {
      {"V7111", "V7111", "V7111X"},  {"V7111X", "V7111", "V7111X"}, {"MV411X", "MV411", "MV411X"},
      {"MV411", "MV411", "MV411X"},  {"K5111X", "MV411", "MV411X"}, {"MV411WX", "MV411", "MV411X"},
      {"RW911X", "RW911", "RW911X"}, {"RW911", "RW911", "RW911X"},  {"K8111DJX", "V7111", "V7111X"},
      {"G6111X", "V7111", "V7111X"}, {"", "V7111", "V7111X"},
  };
  for (const auto& c : cases) {
    const TDeviceClass& d = drive(c.type);
    EXPECT_EQ(FaultTableType(d, false), QString::fromLatin1(c.zh)) << c.type;
    EXPECT_EQ(FaultTableType(d, true), QString::fromLatin1(c.en)) << c.type;
  }
}

TEST_F(FaultNameEdit, SavedNameIsShownForTheDrive) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("InverterD.jpg"));
  test::makeDatabase(path, QString());
  ParamDatabase db(path, comm.messages);
  for (const char* type : {"V7111", "MV411X", "RW911X", "K8111DJX", "K5111X"}) {
    for (bool english : {false, true}) {
      // One code per language: a row under the exact type is preferred in
      // both languages, which is the lookup's rule, not the editor's.
      const int code = english ? 41 : 40;
      TDeviceClass& d = drive(type);
      d.setFault(static_cast<uint16_t>(code));
      const QString name = QStringLiteral("%1 fault %2").arg(QLatin1String(type)).arg(code);
      ASSERT_NE(db.SaveFaultName(FaultTableType(d, english), code, name), ParamDatabase::FaultNameSave::Failed);
      EXPECT_EQ(db.GetFaultStr(d, english), name) << type << " " << english;
    }
  }
}

TEST(FaultNameInput, Legal) {
  const struct {
    const char* type;
    const char* code;
    const char* name;
    bool legal;
  } cases[] = {
      {"V7111", "14", "模块过热", true},
      {"MV411", "0", "x", true},
      {"V7111", "255", "x", true},
      {"V7111", "007", "x", true},
      {"V7111", "256", "x", false},  // a drive reports one byte
      {"V7111", "", "x", false},
      {"V7111", "1a", "x", false},
      {"V7111", "-1", "x", false},
      {"V7111", "+1", "x", false},
      {"V7111", " 1", "x", false},
      {"V7111", "99999999999999999999", "x", false},
      {"V7111", "14", "", false},
      {"V7111", "14", "   ", false},
      {"", "14", "x", false},
      {"V7111", "14", "O'Brien's fault", true},  // saved with bound values
  };
  for (const auto& c : cases)
    EXPECT_EQ(FaultNameInputLegal(QString::fromLatin1(c.type), QString::fromUtf8(c.code), QString::fromUtf8(c.name)),
              c.legal)
        << c.type << " '" << c.code << "' '" << c.name << "'";
}
