// Makes a parameter database from the shipped schema in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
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

// Every row of the four parameter tables for a type key, as texts joined
// by "|" behind the table's name, sorted: two databases hold a type alike
// when these are equal.
inline QStringList typeRows(const QString& dbFile, const QString& key) {
  QStringList out;
  const QString name = QStringLiteral("kelvara-test-type-rows");
  {
    QSqlDatabase c = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    c.setDatabaseName(dbFile);
    EXPECT_TRUE(c.open());
    for (const auto& [table, column] : {std::pair{"V7111", "DevType"}, std::pair{"inf_Grid", "sType"},
                                        std::pair{"Invfault", "InvType"}, std::pair{"InvGroup", "DevType"}}) {
      QSqlQuery q(c);
      q.prepare(QStringLiteral("SELECT * FROM %1 WHERE %2=:k").arg(QLatin1String(table), QLatin1String(column)));
      q.bindValue(QStringLiteral(":k"), key);
      EXPECT_TRUE(q.exec());
      while (q.next()) {
        QStringList fields{QLatin1String(table)};
        for (int i = 0; i < q.record().count(); ++i) fields << q.value(i).toString();
        out << fields.join(QLatin1Char('|'));
      }
    }
    c.close();
  }
  QSqlDatabase::removeDatabase(name);
  out.sort();
  return out;
}

}  // namespace kelvara::test
