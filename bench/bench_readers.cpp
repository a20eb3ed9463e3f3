// Reader time for a generated schema: TABLES tables of COLUMNS columns each
// (defaults 1000 and 30), read through the test server.
//
//   scripts/fbserver.sh start build/fbtest
//   ORVIK_TEST_HOME=build/fbtest build/bench/bench_readers [TABLES [COLUMNS [RUNS]]]
//   ORVIK_TEST_HOME=build/fbtest build/bench/bench_readers --database PATH [RUNS]
//
// The second form reads an existing database file through the server
// instead of building one.
//
// Each table mixes D_ domains (one with NOT NULL, one with a CHECK), plain
// types, a lower-case default, a computed column between stored ones and a
// primary key. The figure is the wall time of the table reader with its
// columns (TStructTable_DAO::LoadList), best and median of RUNS runs; the
// domain, data and constraint readers are timed too.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "catalogue/constraint_dao.h"
#include "catalogue/data_dao.h"
#include "catalogue/domain_dao.h"
#include "catalogue/table_dao.h"
#include "support/connect.h"
#include "support/fixture_db.h"
#include "support/test_env.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Schema(int ATables, int AColumns) {
    std::string sql =
        "SET AUTODDL OFF;\n"
        "CREATE DOMAIN D_CODE AS INTEGER NOT NULL;\n"
        "CREATE DOMAIN D_NOME AS VARCHAR(60);\n"
        "CREATE DOMAIN D_VALOR AS NUMERIC(15,2) DEFAULT 0;\n"
        "CREATE DOMAIN D_LIMITE AS INTEGER CHECK (VALUE > 0);\n"
        "CREATE DOMAIN D_OBS AS BLOB SUB_TYPE 1 SEGMENT SIZE 80;\n"
        "COMMIT;\n";
    static const std::vector<std::string> types{
        "D_NOME", "INTEGER", "VARCHAR(40)", "D_VALOR", "DATE", "TIMESTAMP", "NUMERIC(9,2)",
        "SMALLINT", "D_LIMITE", "CHAR(1)", "BIGINT", "D_OBS", "VARCHAR(100) default 'x'", "DOUBLE PRECISION"};
    for (int t = 1; t <= ATables; ++t) {
        sql += fmt::format("CREATE TABLE TB_{:04} (\n  ID D_CODE", t);
        for (int c = 2; c <= AColumns; ++c) {
            if (c == AColumns / 2)
                sql += fmt::format(",\n  CALC_{:02} COMPUTED BY (ID * 2)", c);
            else
                sql += fmt::format(",\n  COL_{:02} {}", c, types[static_cast<std::size_t>(c + t) % types.size()]);
        }
        sql += fmt::format(",\n  CONSTRAINT INTEG_TB_{:04} PRIMARY KEY (ID));\n", t);
        if (t % 50 == 0) sql += "COMMIT;\n";
    }
    sql += "COMMIT;\n";
    return sql;
}

// Milliseconds of each of ARuns calls of AWork.
std::vector<double> Time(int ARuns, const std::function<void()>& AWork) {
    std::vector<double> times;
    for (int i = 0; i < ARuns; ++i) {
        const auto start = Clock::now();
        AWork();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

void Report(const std::string& AWhat, const std::vector<double>& ATimes) {
    fmt::print("{:<44} best {:8.1f} ms   median {:8.1f} ms\n", AWhat, ATimes.front(), ATimes[ATimes.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool existing = !args.empty() && args[0] == "--database";
    if (existing && args.size() < 2) {
        fmt::print(stderr, "usage: bench_readers [TABLES [COLUMNS [RUNS]]] | --database PATH [RUNS]\n");
        return 2;
    }
    const int tables = existing ? 0 : args.size() > 0 ? std::atoi(args[0].c_str()) : 1000;
    const int columns = existing ? 0 : args.size() > 1 ? std::atoi(args[1].c_str()) : 30;
    // RUNS is the third argument in both forms.
    const int runs = args.size() > 2 ? std::max(1, std::atoi(args[2].c_str())) : 3;
    try {
        const auto& env = orvik::test::TestEnv::Get();
        if (!env.HasServer()) {
            fmt::print(stderr, "bench_readers: no test server (start scripts/fbserver.sh and set ORVIK_TEST_HOME)\n");
            return 2;
        }
        std::string path = existing ? args[1] : env.NewDatabasePath("bench_readers");
        if (!existing) {
            fmt::print("building {} tables x {} columns ...\n", tables, columns);
            const auto built = Clock::now();
            orvik::test::CreateDatabase(path, Schema(tables, columns));
            fmt::print("schema built in {:.1f} s\n", std::chrono::duration<double>(Clock::now() - built).count());
        }

        fb::ClientLibraries libraries;
        auto connection = orvik::test::ConnectTestDatabase(libraries, path);

        std::size_t tableCount = 0;
        std::size_t fieldCount = 0;
        const auto tableTimes = Time(runs, [&] {
            orvik::TStructTable_DAO reader(connection.get());
            auto list = reader.LoadList(orvik::TTypeAction::ttaSave, true);
            fieldCount = 0;
            tableCount = list ? static_cast<std::size_t>(list->Count()) : 0;
            if (list)
                for (const auto& t : *list) fieldCount += static_cast<std::size_t>(t->StructField_Model_List->Count());
        });
        const auto domainTimes = Time(runs, [&] {
            orvik::TStructDomain_DAO reader(connection.get());
            reader.LoadList(orvik::TTypeAction::ttaSave);
        });
        const auto dataTimes = Time(runs, [&] {
            orvik::TStructData_DAO reader(connection.get());
            reader.LoadList(orvik::TTypeAction::ttaSave);
        });

        const auto constraintTimes = Time(runs, [&] {
            orvik::TStructConstraint_DAO reader(connection.get());
            reader.LoadList(orvik::TTypeAction::ttaSave, orvik::TTypeConstraint::tctAll);
        });

        fmt::print("{} tables, {} columns read, {} runs each\n", tableCount, fieldCount, runs);
        Report("table reader with columns (LoadList)", tableTimes);
        Report("domain reader (LoadList)", domainTimes);
        Report("data reader (LoadList, table reader inside)", dataTimes);
        Report("constraint reader (LoadList)", constraintTimes);
        fmt::print("per table: {:.2f} ms\n", tableTimes.front() / static_cast<double>(std::max<std::size_t>(1, tableCount)));
    } catch (const std::exception& e) {
        fmt::print(stderr, "bench_readers: {}\n", e.what());
        return 1;
    }
    return 0;
}
