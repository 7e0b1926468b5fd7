// Makes a parameter database from the shipped schema in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace kelvara::test {

// Runs SQL text statement by statement (";" at a line end ends one).
inline bool runSql(const QString& dbFile, const QString& sql, QString* error = nullptr) {
  const QString name = QStringLiteral("kelvara-test-setup");
  bool ok = true;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dbFile);
    ok = db.open();
    QString statement;
    for (const QString& raw : sql.split(QLatin1Char('\n'))) {
      const QString line = raw.trimmed();
      if (line.startsWith(QLatin1String("--")) || line.isEmpty()) continue;
      statement += raw + QLatin1Char('\n');
      if (!line.endsWith(QLatin1Char(';')) || !ok) continue;
      QSqlQuery q(db);
      if (!q.exec(statement)) {
        ok = false;
        if (error) *error = q.lastError().text() + QStringLiteral(" in ") + statement;
      }
      statement.clear();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(name);
  return ok;
}

inline QString schemaSql() {
  QFile f(QStringLiteral(KELVARA_SCHEMA_SQL));
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A database file at `path` with the schema and the given rows.
inline void makeDatabase(const QString& path, const QString& rows) {
  QString error;
  ASSERT_TRUE(runSql(path, schemaSql() + rows, &error)) << error.toStdString();
}

}  // namespace kelvara::test
