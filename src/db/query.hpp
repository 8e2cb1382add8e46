#pragma once
// One statement on the pool, start to end: take a connection, bind ?1, ?2 ... in order, run, read
// the rows, give the connection back. Each such statement commits by itself.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "db/pool.hpp"
#include "support/error_texts.hpp"

namespace tovalin::db {

// Runs a statement that gives no rows; answers the number of rows it changed.
template <typename... Params>
Result<std::int64_t> execute(Connection& connection, std::string_view sql, const Params&... params) {
    auto statement = connection.prepare(sql);
    if (!statement) return statement.error();
    statement->bind_all(params...);
    if (auto r = statement->run(); !r) return r.error();
    return connection.changes();
}

// On the pool it is a write, and waits for the write turn.
template <typename... Params>
Result<std::int64_t> execute(Pool& pool, std::string_view sql, const Params&... params) {
    auto lease = pool.acquire_write();
    if (!lease) return lease.error();
    return execute(**lease, sql, params...);
}

// Reads every row with `read_row(const Statement&)`. A row holding a value whose stored type does
// not fit its read fails the whole call with the decoding text (see Statement).
template <typename ReadRow, typename... Params>
auto fetch_all(Connection& connection, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<std::vector<decltype(read_row(std::declval<const Statement&>()))>> {
    using Row = decltype(read_row(std::declval<const Statement&>()));
    auto statement = connection.prepare(sql);
    if (!statement) return statement.error();
    statement->bind_all(params...);
    std::vector<Row> rows;
    for (;;) {
        auto has_row = statement->step();
        if (!has_row) return has_row.error();
        if (!*has_row) return rows;
        rows.push_back(read_row(*statement));
        if (auto misfit = statement->take_decode_failure()) return *misfit;
    }
}

template <typename ReadRow, typename... Params>
auto fetch_all(Pool& pool, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<std::vector<decltype(read_row(std::declval<const Statement&>()))>> {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    return fetch_all(**lease, sql, read_row, params...);
}

// Reads the first row, if any.
template <typename ReadRow, typename... Params>
auto fetch_optional(Connection& connection, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<std::optional<decltype(read_row(std::declval<const Statement&>()))>> {
    using Row = decltype(read_row(std::declval<const Statement&>()));
    auto statement = connection.prepare(sql);
    if (!statement) return statement.error();
    statement->bind_all(params...);
    auto has_row = statement->step();
    if (!has_row) return has_row.error();
    if (!*has_row) return std::optional<Row>();
    std::optional<Row> row(read_row(*statement));
    if (auto misfit = statement->take_decode_failure()) return *misfit;
    return row;
}

template <typename ReadRow, typename... Params>
auto fetch_optional(Pool& pool, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<std::optional<decltype(read_row(std::declval<const Statement&>()))>> {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    return fetch_optional(**lease, sql, read_row, params...);
}

// Reads the first row; no row is an error.
template <typename ReadRow, typename... Params>
auto fetch_one(Connection& connection, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<decltype(read_row(std::declval<const Statement&>()))> {
    auto row = fetch_optional(connection, sql, read_row, params...);
    if (!row) return row.error();
    if (!*row) return fail(std::string(error_texts::kNoRows));
    return std::move(**row);
}

template <typename ReadRow, typename... Params>
auto fetch_one(Pool& pool, std::string_view sql, ReadRow read_row, const Params&... params)
    -> Result<decltype(read_row(std::declval<const Statement&>()))> {
    auto lease = pool.acquire();
    if (!lease) return lease.error();
    return fetch_one(**lease, sql, read_row, params...);
}

}  // namespace tovalin::db
