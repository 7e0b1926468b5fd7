// The program folder: which folder is chosen for which installation, and
// how an installed program's user folder is filled from the shipped one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include "app/ProgramFolder.h"

using namespace kelvara;

namespace {

// A file system of folders only: those that exist and those that can be
// written.
FolderProbe FakeProbe(const QStringList& dirs, const QStringList& writable) {
  return {[dirs](const QString& p) { return dirs.contains(p); },
          [writable](const QString& p) { return writable.contains(QDir::cleanPath(p)); }};
}

struct ChoiceCase {
  const char* name;
  QString home;
  QString executableDir;
  QString userDataDir;
  QStringList dirs;
  QStringList writable;
  QString folder;
  QString shipped;
};

const QString kUser = QStringLiteral("/home/u/.local/share/kelvara");

QString Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

bool Write(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Every entry under `root`, relative to it.
QSet<QString> Tree(const QString& root) {
  QSet<QString> out;
  QDir dir(root);
  for (const QString& e : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
    out.insert(e);
    if (QFileInfo(dir.filePath(e)).isDir())
      for (const QString& sub : Tree(dir.filePath(e))) out.insert(e + QLatin1Char('/') + sub);
  }
  return out;
}

// A shipped folder as a package lays it out, with a read-only database, and
// a user folder beside it.
class Fill : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(root.isValid());
    shipped = root.filePath(QStringLiteral("share/kelvara"));
    user = root.filePath(QStringLiteral("home/.local/share/kelvara"));
    ASSERT_TRUE(Write(shipped + QStringLiteral("/Lst/SysSet.dll"), "[SYS]\r\nEnglish=0\r\n"));
    ASSERT_TRUE(Write(shipped + QStringLiteral("/Lst/dJSON.dll"), "{\"Devs\":[]}"));
    ASSERT_TRUE(Write(shipped + QStringLiteral("/Lst/InverterD.jpg"), QByteArray(200000, 'x')));
    ASSERT_TRUE(QFile::setPermissions(shipped + QStringLiteral("/Lst/InverterD.jpg"),
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ASSERT_TRUE(QDir().mkpath(shipped + QStringLiteral("/Data")));
    // Not part of the program folder: a read-only portable installation
    // has its executables there.
    ASSERT_TRUE(Write(shipped + QStringLiteral("/kelvara"), "ELF"));
  }
  QTemporaryDir root;
  QString shipped, user;
  const QSet<QString> kProgramFolder = {"Lst", "Lst/SysSet.dll", "Lst/dJSON.dll", "Lst/InverterD.jpg", "Data"};
};

}  // namespace

TEST(FolderChoice, ByInstallation) {
  // clang-format off
  const ChoiceCase cases[] = {
      // name; KELVARA_HOME, executable's folder, user's data folder;
      // folders that exist, folders that can be written; expected folder, shipped folder
      {"KELVARA_HOME wins over a portable folder", "/srv/khome", "/opt/kel", kUser,
       {"/opt/kel/Lst"}, {"/opt/kel", "/opt/kel/Lst"}, "/srv/khome/", ""},
      {"KELVARA_HOME wins over an installed tree", "/srv/a/../khome/", "/usr/bin", kUser,
       {"/usr/share/kelvara/Lst"}, {}, "/srv/khome/", ""},
      {"the build tree's bin", "", "/work/build/bin", kUser,
       {"/work/build/bin/Lst"}, {"/work/build/bin", "/work/build/bin/Lst"}, "/work/build/bin/", ""},
      {"a writable portable folder wins over a shipped one", "", "/usr/bin", kUser,
       {"/usr/bin/Lst", "/usr/share/kelvara/Lst"}, {"/usr/bin", "/usr/bin/Lst"}, "/usr/bin/", ""},
      {"installed", "", "/usr/bin", kUser,
       {"/usr/share/kelvara/Lst"}, {}, kUser + "/", "/usr/share/kelvara/"},
      {"an extracted package in a writable folder", "", "/tmp/x/usr/bin", kUser,
       {"/tmp/x/usr/share/kelvara/Lst"}, {"/tmp/x/usr/bin", "/tmp/x/usr/share/kelvara", "/tmp/x/usr/share/kelvara/Lst"},
       kUser + "/", "/tmp/x/usr/share/kelvara/"},
      {"a read-only portable folder", "", "/opt/kel", kUser,
       {"/opt/kel/Lst"}, {}, kUser + "/", "/opt/kel/"},
      {"a portable folder whose Lst is read-only", "", "/opt/kel", kUser,
       {"/opt/kel/Lst"}, {"/opt/kel"}, kUser + "/", "/opt/kel/"},
      {"no Lst anywhere: beside the executable, as it is", "", "/home/u/bin", kUser,
       {}, {"/home/u/bin"}, "/home/u/bin/", ""},
      {"no user data folder: the shipped one as it is", "", "/usr/bin", "",
       {"/usr/share/kelvara/Lst"}, {}, "/usr/share/kelvara/", ""},
  };
  // clang-format on
  for (const ChoiceCase& c : cases) {
    const ProgramFolderChoice got =
        ChooseProgramFolder(c.home, c.executableDir, c.userDataDir, FakeProbe(c.dirs, c.writable));
    EXPECT_EQ(got.folder, c.folder) << c.name;
    EXPECT_EQ(got.shipped, c.shipped) << c.name;
  }
}

// The probe answers for the real file system: this test binary sits in the
// build's bin/, which holds the demo program folder.
TEST(FolderChoice, ThisProcess) {
  const QString saved = qEnvironmentVariable("KELVARA_HOME");
  QTemporaryDir home;
  qputenv("KELVARA_HOME", home.path().toLocal8Bit());
  QString folder, error;
  EXPECT_TRUE(ResolveProgramFolder(&folder, &error)) << error.toStdString();
  EXPECT_EQ(folder, home.path() + QLatin1Char('/'));
  EXPECT_EQ(LstFolder(), home.path() + QStringLiteral("/Lst/"));

  qunsetenv("KELVARA_HOME");
  EXPECT_TRUE(ResolveProgramFolder(&folder, &error)) << error.toStdString();
  EXPECT_EQ(folder, QCoreApplication::applicationDirPath() + QLatin1Char('/'));
  EXPECT_TRUE(QFileInfo::exists(LstFolder() + QLatin1String(kDeviceListFileName)));
  if (!saved.isEmpty()) qputenv("KELVARA_HOME", saved.toLocal8Bit());
}

TEST_F(Fill, FirstStartCopiesTheProgramFolder) {
  QString error;
  ASSERT_TRUE(FillProgramFolder(shipped, user, &error)) << error.toStdString();
  EXPECT_EQ(Tree(user), kProgramFolder);
  for (const char* f : {"Lst/SysSet.dll", "Lst/dJSON.dll", "Lst/InverterD.jpg"})
    EXPECT_EQ(Read(user + QLatin1Char('/') + QLatin1String(f)), Read(shipped + QLatin1Char('/') + QLatin1String(f)))
        << f;
  // The user's copy of a read-only shipped file can be changed and saved.
  EXPECT_TRUE(QFileInfo(user + QStringLiteral("/Lst/InverterD.jpg")).permissions() & QFile::WriteOwner);
  EXPECT_TRUE(QFileInfo(user + QStringLiteral("/Data")).isDir());
}

TEST_F(Fill, KeepsTheUsersFilesAndAddsWhatIsMissing) {
  ASSERT_TRUE(Write(user + QStringLiteral("/Lst/dJSON.dll"), "mine"));
  ASSERT_TRUE(Write(user + QStringLiteral("/Data/wave_1.dll"), "recorded"));
  for (int run = 0; run < 2; ++run) {
    QString error;
    ASSERT_TRUE(FillProgramFolder(shipped, user, &error)) << error.toStdString();
    EXPECT_EQ(Read(user + QStringLiteral("/Lst/dJSON.dll")), QStringLiteral("mine")) << run;
    EXPECT_EQ(Read(user + QStringLiteral("/Data/wave_1.dll")), QStringLiteral("recorded")) << run;
    EXPECT_EQ(Read(user + QStringLiteral("/Lst/SysSet.dll")), Read(shipped + QStringLiteral("/Lst/SysSet.dll")));
  }
  // A file the user deleted comes back at the next start.
  ASSERT_TRUE(QFile::remove(user + QStringLiteral("/Lst/SysSet.dll")));
  ASSERT_TRUE(FillProgramFolder(shipped, user));
  EXPECT_EQ(Read(user + QStringLiteral("/Lst/SysSet.dll")), Read(shipped + QStringLiteral("/Lst/SysSet.dll")));
}

// Failures that do not depend on permissions, so that they hold for root too.
TEST_F(Fill, CopyFailureNamesTheFileAndCopiesTheRest) {
  struct Case {
    const char* name;
    std::function<bool(Fill&)> breakIt;
    QString named;  // relative to the temporary root
    QSet<QString> left;
  };
  const Case cases[] = {
      {"a shipped file that cannot be read",
       [](Fill& t) {
         return QFile::link(t.root.filePath(QStringLiteral("nowhere")), t.shipped + QStringLiteral("/Lst/help.jpg"));
       },
       "share/kelvara/Lst/help.jpg",
       {"Lst", "Lst/SysSet.dll", "Lst/dJSON.dll", "Lst/InverterD.jpg", "Data"}},
      {"the user's Lst is a file",
       [](Fill& t) { return Write(t.user + QStringLiteral("/Lst"), "oops"); },
       "home/.local/share/kelvara/Lst",
       {"Lst", "Data"}},
  };
  for (const Case& c : cases) {
    QDir(user).removeRecursively();
    QFile::remove(shipped + QStringLiteral("/Lst/help.jpg"));
    ASSERT_TRUE(c.breakIt(*this)) << c.name;
    QString error;
    EXPECT_FALSE(FillProgramFolder(shipped, user, &error)) << c.name;
    EXPECT_TRUE(error.contains(root.filePath(c.named))) << c.name << ": " << error.toStdString();
    EXPECT_EQ(Tree(user), c.left) << c.name;  // no half-written file
  }
}
