#include "TestDatabases.h"

#include "sup/sql/Database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

using namespace sup::sql;
using suptest::TestDatabase;

namespace {

void createBranchTables(const Connection& c) {
    const QString code = codeType(c.dialect());
    installSqlFunctions(c);
    c.execScript(
        QStringLiteral("CREATE TABLE FILIAL (CDFILIAL %1 NOT NULL PRIMARY KEY, NMFILIAL TEXT,"
                       " CDREGIAO %1, CDFILCENTCMP %1);"
                       "CREATE TABLE PRODUTO (CDPRODUTO %1 PRIMARY KEY, CDARVPROD %1)")
            .arg(code));
    c.exec(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?, ?, ?)"),
           {QStringLiteral("0001"), QStringLiteral("Matriz"), QStringLiteral("001"), QVariant()});
    c.exec(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?, ?, ?)"),
           {QStringLiteral("0002"), QStringLiteral("Filial Centro"), QStringLiteral("002"),
            QStringLiteral("0001")});
    c.exec(QStringLiteral("INSERT INTO FILIAL VALUES (?, ?, ?, ?)"),
           {QStringLiteral("ab03"), QStringLiteral("Filial Norte"), QStringLiteral("002"),
            QStringLiteral("0001")});
}

QStringList column(QSqlQuery q) {
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestSql : public QObject {
    Q_OBJECT

private slots:
    void parsesUrls() {
        DatabaseUrl m = DatabaseUrl::parse(QStringLiteral("sqlite::memory:"));
        QCOMPARE(m.dialect, Dialect::SQLite);
        QVERIFY(m.isMemory());
        DatabaseUrl f = DatabaseUrl::parse(QStringLiteral("sqlite:/tmp/x/demo.db"));
        QCOMPARE(f.path, QStringLiteral("/tmp/x/demo.db"));
        DatabaseUrl p = DatabaseUrl::parse(
            QStringLiteral("postgresql://ana:s3nha@db.local:6543/compras?schema=loja_1"));
        QCOMPARE(p.dialect, Dialect::PostgreSQL);
        QCOMPARE(p.host, QStringLiteral("db.local"));
        QCOMPARE(p.port, 6543);
        QCOMPARE(p.user, QStringLiteral("ana"));
        QCOMPARE(p.password, QStringLiteral("s3nha"));
        QCOMPARE(p.database, QStringLiteral("compras"));
        QCOMPARE(p.schema, QStringLiteral("loja_1"));
        QVERIFY(!p.toString().contains(u"s3nha"));
        QCOMPARE(DatabaseUrl::parse(QStringLiteral("postgres://h/db")).port, 5432);

        for (const char* bad : {"", "mysql://h/db", "sqlite:", "postgresql://h/",
                                "postgresql://h/db?schema=x;drop%20table%20y"}) {
            try {
                DatabaseUrl::parse(QString::fromUtf8(bad));
                QFAIL(bad);
            } catch (const SqlError& e) {
                QVERIFY(!e.message().isEmpty());
            }
        }
    }

    void sqlFunctions_data() { suptest::addDatabaseRows(); }
    void sqlFunctions() {
        QFETCH(QString, db);
        TestDatabase tdb(db);
        auto c = tdb.open();
        createBranchTables(*c);

        QCOMPARE(c->scalar(QStringLiteral("SELECT NVLSTR(NULL, 'b')")).toString(),
                 QStringLiteral("b"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT NVLSTR('a', 'b')")).toString(),
                 QStringLiteral("a"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT INSTR('_001__002_', '002')")).toInt(), 7);
        QCOMPARE(c->scalar(QStringLiteral("SELECT INSTR('_001_', '003')")).toInt(), 0);
        QCOMPARE(c->scalar(QStringLiteral("SELECT INSTR('açãoX', 'X')")).toInt(), 5);
        QVERIFY(c->scalar(QStringLiteral("SELECT INSTR(NULL, 'x')")).isNull());

        // The central-branch query of the screens, as written for the default dialect.
        QSqlQuery q = c->query();
        QVERIFY(q.prepare(
            QStringLiteral("SELECT\n  CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS "
                           "VARCHAR(4)) AS CDFILIAL,\n"
                           "  FILIAL.NMFILIAL        AS NMFILIAL_CENTRAL\nFROM\n  FILIAL\nWHERE\n"
                           "  FILIAL.CDFILIAL = :P_CDFILIAL")));
        q.bindValue(QStringLiteral(":P_CDFILIAL"), QStringLiteral("0002"));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("0001"));
        q.bindValue(QStringLiteral(":P_CDFILIAL"), QStringLiteral("0001"));
        QVERIFY(q.exec());
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("0001"));

        // PARAM in a FROM list, joined by equality and searched with INSTR.
        QCOMPARE(
            column(c->exec(
                QStringLiteral("SELECT SUBSTR(NVLSTR(CDFILCENTCMP, CDFILIAL), 1, 4) CDFILCENTCMP"
                               " FROM FILIAL, PARAM(?) P1 WHERE CDFILIAL = P1.PARAM"),
                {QStringLiteral("ab03")})),
            QStringList{QStringLiteral("0001")});
        const QString byRegion = QStringLiteral(
            "SELECT FILIAL.CDFILIAL FROM FILIAL, PARAM(?) P_CDREGIAO"
            " WHERE (INSTR(P_CDREGIAO.PARAM, CDREGIAO) > 0 OR ? = 'T') ORDER BY FILIAL.CDFILIAL");
        QCOMPARE(column(c->exec(byRegion, {QStringLiteral("_002_"), QString()})),
                 (QStringList{QStringLiteral("0002"), QStringLiteral("ab03")}));
        QCOMPARE(column(c->exec(byRegion, {QStringLiteral("T"), QStringLiteral("T")})).size(), 3);
        QCOMPARE(column(c->exec(byRegion, {QStringLiteral("1) OR (1=1"), QString()})),
                 QStringList{});
        QCOMPARE(
            column(c->exec(QStringLiteral("SELECT PARAM FROM PARAM(?)"), {QStringLiteral("x y")})),
            QStringList{QStringLiteral("x y")});
    }

    void codesIgnoreLetterCase_data() { suptest::addDatabaseRows(); }
    void codesIgnoreLetterCase() {
        QFETCH(QString, db);
        TestDatabase tdb(db);
        auto c = tdb.open();
        createBranchTables(*c);
        QCOMPARE(column(c->exec(QStringLiteral("SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = ?"),
                                {QStringLiteral("AB03")})),
                 QStringList{QStringLiteral("Filial Norte")});
        QCOMPARE(column(c->exec(QStringLiteral("SELECT F.CDFILIAL FROM FILIAL F, PARAM(?) P"
                                               " WHERE F.CDFILIAL = P.PARAM"),
                                {QStringLiteral("AB03")})),
                 QStringList{QStringLiteral("ab03")});
        try {
            c->exec(
                QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('AB03', 'dup')"));
            QFAIL("a key differing only in letter case was accepted");
        } catch (const SqlError& e) {
            QVERIFY(e.isDuplicateKey());
        }
        try {
            c->exec(QStringLiteral("INSERT INTO FILIAL (NMFILIAL) VALUES ('Sem código')"));
            QFAIL("a branch without a code was accepted");
        } catch (const SqlError& e) {
            QVERIFY(e.isConstraint()); // a missing value is no taken key
            QVERIFY(!e.isDuplicateKey());
        }
        // Prefix matching of tree codes as the purchasable-product query does it.
        c->exec(QStringLiteral("INSERT INTO PRODUTO VALUES ('10', '01.002')"));
        QCOMPARE(
            c->scalar(
                 QStringLiteral(
                     "SELECT COUNT(*) FROM PRODUTO WHERE substr(?, 1, length(PRODUTO.CDARVPROD))"
                     " = PRODUTO.CDARVPROD"),
                 {QStringLiteral("01.002.0003")})
                .toInt(),
            1);
    }

    void transactions_data() { suptest::addDatabaseRows(); }
    void transactions() {
        QFETCH(QString, db);
        TestDatabase tdb(db);
        auto c = tdb.open();
        c->exec(QStringLiteral("CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT)"));
        {
            Transaction tx(*c);
            c->exec(QStringLiteral("INSERT INTO T VALUES (1, 'a')"));
        } // not committed
        QCOMPARE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
        QCOMPARE(c->transactionDepth(), 0);
        {
            Transaction tx(*c);
            c->exec(QStringLiteral("INSERT INTO T VALUES (1, 'a')"));
            {
                Transaction inner(*c);
                c->exec(QStringLiteral("INSERT INTO T VALUES (2, 'b')"));
            } // the savepoint rolls back alone
            {
                Transaction inner(*c);
                c->exec(QStringLiteral("INSERT INTO T VALUES (3, 'c')"));
                inner.commit();
            }
            tx.commit();
        }
        QCOMPARE(column(c->exec(QStringLiteral("SELECT K FROM T ORDER BY K"))),
                 (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
        try {
            Transaction tx(*c);
            c->exec(QStringLiteral("INSERT INTO T VALUES (4, 'd')"));
            c->exec(QStringLiteral("INSERT INTO T VALUES (1, 'again')"));
            tx.commit();
            QFAIL("duplicate key accepted");
        } catch (const SqlError& e) {
            QVERIFY(e.isConstraint());
            QVERIFY(e.isDuplicateKey());
        }
        QCOMPARE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 2);
        // The connection is usable after a failed transaction (PostgreSQL aborts until rollback).
        c->exec(QStringLiteral("INSERT INTO T VALUES (5, 'e')"));
        QCOMPARE(c->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 3);
    }

    void sqliteFileSettingsAndWriteLock() {
        TestDatabase tdb(QStringLiteral("sqlite-file"));
        auto a = tdb.open();
        QCOMPARE(a->scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
        QCOMPARE(a->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        a->exec(QStringLiteral("CREATE TABLE T (K INTEGER PRIMARY KEY)"));
        auto b = Connection::open(tdb.url(), 50);
        Transaction write(*a, Transaction::Write);
        // A second writer cannot start while the first holds the write lock...
        try {
            Transaction other(*b, Transaction::Write);
            QFAIL("two write transactions at once");
        } catch (const SqlError& e) {
            QVERIFY(e.isBusy());
        }
        QCOMPARE(b->transactionDepth(), 0);
        // ...but a reader can (WAL).
        Transaction read(*b, Transaction::Read);
        QCOMPARE(b->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 0);
    }

    // A commit that takes the log past its threshold leaves the copy back into the database file
    // to the background; the writer, another connection and a reopened file all see the rows.
    void sqliteLogCopiedInTheBackground() {
        TestDatabase tdb(QStringLiteral("sqlite-file"));
        auto a = tdb.open();
        a->exec(QStringLiteral("CREATE TABLE T (K INTEGER PRIMARY KEY, V TEXT)"));
        {
            Transaction tx(*a);
            a->exec(QStringLiteral("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n"
                                   " WHERE k < 20000) INSERT INTO T SELECT k, printf('%0400d', k)"
                                   " FROM n"));
            tx.commit();
        }
        QTRY_VERIFY_WITH_TIMEOUT(a->checkpointsCompleted() > 0, 10000);
        auto b = tdb.open();
        QCOMPARE(b->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 20000);
        a->exec(QStringLiteral("DELETE FROM T WHERE K > 10"));
        a.reset();
        b.reset();
        QCOMPARE(tdb.open()->scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 10);
    }

    void scriptsSplitOutsideQuotes() {
        auto c = Connection::open(QStringLiteral("sqlite::memory:"));
        c->execScript(
            QStringLiteral("CREATE TABLE T (V TEXT); -- a comment; with a semicolon\n"
                           "INSERT INTO T VALUES ('a;b');\nINSERT INTO T VALUES ('it''s')"));
        QCOMPARE(column(c->exec(QStringLiteral("SELECT V FROM T ORDER BY V"))),
                 (QStringList{QStringLiteral("a;b"), QStringLiteral("it's")}));
    }

    void openFailureIsClear() {
        try {
            Connection::open(QStringLiteral("postgresql://nobody@127.0.0.1:1/none"));
            QFAIL("opened a database that does not exist");
        } catch (const SqlError& e) {
            QCOMPARE(e.kind(), SqlError::Connection);
            QVERIFY(e.message().startsWith(u"Não foi possível conectar"));
        }
    }
};

QTEST_GUILESS_MAIN(TestSql)
#include "tst_sql.moc"
