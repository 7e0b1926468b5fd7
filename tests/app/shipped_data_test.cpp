// The demo installation we ship must hang together: every monitor row is
// polled, every group resolves, every code is the one the program computes,
// and the program starts from it without a single complaint.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <set>

#include "app/AppSession.h"
#include "app/IniFile.h"
#include "app/ParamDatabase.h"
#include "device/DeviceClass.h"

using namespace kelvara;

namespace {

const QStringList kTypes = {"V7111", "V7111X", "MV411", "MV411X", "RW911", "RW911X"};

class ShippedData : public ::testing::Test {
 protected:
  ShippedData() {
    db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shipped"));
    db.setDatabaseName(QStringLiteral(KELVARA_SHIPPED_DB));
    db.open();
    settings.setFileName(QStringLiteral(KELVARA_LST_SOURCE) + QStringLiteral("/SysSet.dll"));
    settings.load();
  }
  ~ShippedData() override {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("shipped"));
  }
  std::vector<std::vector<QVariant>> rows(const QString& sql, const QString& type) {
    QSqlQuery q(db);
    q.prepare(sql);
    q.bindValue(QStringLiteral(":t"), type);
    q.exec();
    std::vector<std::vector<QVariant>> out;
    while (q.next()) {
      std::vector<QVariant> r;
      for (int i = 0; i < q.record().count(); ++i) r.push_back(q.value(i));
      out.push_back(r);
    }
    return out;
  }
  // Registers the type's polling list reads (its own section or its family's).
  std::set<int> polled(const QString& type) {
    QStringList lines = settings.readSectionValues(type);
    if (lines.isEmpty()) lines = settings.readSectionValues(FamilySectionOf(type));
    std::set<int> regs;
    for (QString line : lines) {
      line.remove(QLatin1Char('='));
      const int reg = line.mid(4, 4).toInt(nullptr, 16), count = line.mid(8, 4).toInt(nullptr, 16);
      for (int r = reg; r < reg + count; ++r) regs.insert(r);
    }
    return regs;
  }
  QSqlDatabase db;
  IniFile settings;
  CommLayer comm;
};

}  // namespace

TEST_F(ShippedData, DatabaseOpens) {
  ASSERT_TRUE(db.isOpen());
  for (const QString& t : kTypes)
    EXPECT_GE(rows(QStringLiteral("SELECT ID FROM V7111 WHERE DevType=:t"), t).size(), 100u) << t.toStdString();
}

TEST_F(ShippedData, EveryGridRowIsPolledOrAParameter) {
  for (const QString& t : kTypes) {
    const auto grid = rows(QStringLiteral("SELECT Ind, ID FROM inf_Grid WHERE sType=:t ORDER BY ID"), t);
    ASSERT_FALSE(grid.empty()) << t.toStdString();
    EXPECT_LE(grid.size(), 12u);
    const std::set<int> regs = polled(t);
    std::set<int> params;
    for (const auto& r : rows(QStringLiteral("SELECT ID FROM V7111 WHERE DevType=:t"), t)) params.insert(r[0].toInt());
    int expectedId = 1;
    for (const auto& r : grid) {
      const int reg = r[0].toInt();
      EXPECT_TRUE(regs.count(reg) || params.count(reg)) << t.toStdString() << " register " << reg;
      EXPECT_EQ(r[1].toInt(), expectedId++) << t.toStdString();  // IDs 1..n, no duplicates
    }
  }
}

TEST_F(ShippedData, CodesAndGroupsAreTheOnesTheProgramComputes) {
  for (const QString& t : kTypes) {
    TDeviceClass d(comm, QStringLiteral("D"), QStringLiteral("01"));
    d.setsType(t);
    comm.FunPrefix = QStringLiteral("P");
    for (const auto& r : rows(QStringLiteral("SELECT FunctNo, ID FROM V7111 WHERE DevType=:t"), t))
      EXPECT_EQ(r[0].toString(), d.GetFunNo(static_cast<uint16_t>(r[1].toInt())))
          << t.toStdString() << " " << r[1].toInt();
    const auto groups = rows(QStringLiteral("SELECT FunctNo FROM InvGroup WHERE DevType=:t AND Visible=1"), t);
    ASSERT_FALSE(groups.empty()) << t.toStdString();
    for (const auto& g : groups)
      EXPECT_NE(d.GetKeyIndex(g[0].toString().left(2)), 0xFFFF)
          << t.toStdString() << " " << g[0].toString().toStdString();
  }
}

TEST_F(ShippedData, FaultNamesForBothLanguageKeys) {
  for (const QString& t : kTypes)
    EXPECT_GE(rows(QStringLiteral("SELECT Code FROM Invfault WHERE InvType=:t"), t).size(), 20u);
}

TEST_F(ShippedData, ProgramStartsFromItWithoutComplaint) {
  QTemporaryDir home;
  QDir(home.path()).mkpath(QStringLiteral("Lst"));
  for (const char* f : {"SysSet.dll", "dJSON.dll"})
    ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_LST_SOURCE "/") + QLatin1String(f),
                            home.filePath(QStringLiteral("Lst/") + QLatin1String(f))));
  ASSERT_TRUE(QFile::copy(QStringLiteral(KELVARA_SHIPPED_DB), home.filePath(QStringLiteral("Lst/InverterD.jpg"))));

  AppSession s(home.path() + QLatin1Char('/'));
  s.startLogic();
  EXPECT_EQ(s.comm.messages.Count(), 0) << (s.comm.messages.Count() ? s.comm.messages.GetMessage(0)->sInfo.toStdString()
                                                                    : "");
  ASSERT_EQ(s.devices->DeviceCount(), 3);
  const QStringList expected = {"V7111", "MV411X", "RW911X"};
  for (int i = 0; i < 3; ++i) {
    TDeviceClass* d = s.devices->Device(i);
    EXPECT_EQ(d->DevID(), i + 1);
    EXPECT_EQ(d->sType(), expected[i]);
    EXPECT_EQ(d->GetToByte(4) & 1, 1);  // enabled
    EXPECT_TRUE(s.database.LoadParamList(*d)) << expected[i].toStdString();
  }
  EXPECT_GE(s.comm.cyclicQueue.size(), 6u);
  // The self-learning window finds the nameplate by this name.
  EXPECT_EQ(s.devices->Device(0)->findVL(QStringLiteral("nam"), QStringLiteral("额定功率")),
            s.devices->Device(0)->getAddrInd(0xF201));
  // Demo drives take their run command and frequency over the link.
  EXPECT_EQ(s.devices->Device(0)->getValStr(s.devices->Device(0)->getAddrInd(0xF002), QString(), true),
            QStringLiteral("2"));
  EXPECT_EQ(s.devices->Device(1)->getValStr(s.devices->Device(1)->getAddrInd(102), QString(), true),
            QStringLiteral("2"));
}
