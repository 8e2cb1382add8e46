#pragma once
// Opening stock.db and bringing its schema up to date.

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "db/pool.hpp"
#include "db/schema.hpp"
#include "lib/app_handle.hpp"
#include "support/result.hpp"

namespace tovalin::db {

// Drops the blank and "--" comment lines that open a script piece and trims what remains; a piece
// of only blank and comment lines gives the empty text.
std::string strip_comment_lines(std::string_view piece);

// Runs both migration scripts on the pool, statement by statement, each committed by itself.
Result<void> run_migrations(Pool& pool);

// Runs the given scripts (the shipped ones, or the first of them) on one connection, with the same
// rules; a copy of a database is brought up to date, or a reference schema built, this way.
Result<void> run_migrations(Connection& connection, std::span<const Migration> migrations = kMigrations);

// The database's file name in the data folder.
inline constexpr std::string_view kDatabaseFileName = "stock.db";

// Resolves the data folder, checks that its file system keeps what is written there
// (staging::check_file_system), opens "stock.db" there through a new pool (creating the file when
// missing, mode 0600, and narrowing a wider mode of it and its journals) and runs the migrations.
// The error text names the step that failed.
Result<std::shared_ptr<Pool>> init_database(const AppHandle& app, Pool::Options options = {});

}  // namespace tovalin::db
