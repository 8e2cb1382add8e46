/*
 * Replaces SQLite's one-argument sum() on a connection with an aggregate that has two modes.
 * sum_step adds integers exactly until a real value or an overflow arrives; start_approximate then
 * carries the integer total over into a compensated real sum, and the group stays in that mode.
 * sum_final picks the result from the mode reached: an integer, a real, an error or NULL.
 */
#include "db/compensated_sum.hpp"

#include <cmath>
#include <cstdint>

#include "db/connection.hpp"

namespace tovalin::db {
namespace {

struct SumState {
    double sum;         // running sum once a real value has been seen
    double error;       // accumulated compensation
    std::int64_t isum;  // exact integer sum while only integers were seen
    std::int64_t count;
    bool approximate;
    bool overflow;
};

// Neumaier's variant of Kahan summation; volatile keeps the compiler from folding the
// compensation away.
void add_real(SumState* s, double addend) {
    volatile double value = addend;
    volatile double sum = s->sum;
    volatile double total = sum + value;
    // The smaller operand is the one that loses bits, so the loss is worked out from the larger:
    // with sum 1e16 and value 1, total stays 1e16 and error gains 1.
    if (std::fabs(sum) > std::fabs(value)) s->error += (sum - total) + value;
    else s->error += (value - total) + sum;
    s->sum = total;
}

constexpr std::int64_t kExactDoubleLimit = 4503599627370496LL;  // 2^52

// Integers beyond 2^52 are split so that no bits are lost on their way to doubles.
void add_integer(SumState* s, std::int64_t value) {
    if (value <= -kExactDoubleLimit || value >= kExactDoubleLimit) {
        // 2^52 + 1 splits into 2^52 and 1. The part without the remainder is a multiple of 2^14,
        // so it fits a double's 53 bits exactly.
        const std::int64_t small = value % 16384;
        add_real(s, static_cast<double>(value - small));
        add_real(s, static_cast<double>(small));
    } else {
        add_real(s, static_cast<double>(value));
    }
}

void start_approximate(SumState* s) {
    const std::int64_t value = s->isum;
    if (value <= -kExactDoubleLimit || value >= kExactDoubleLimit) {
        const std::int64_t small = value % 16384;
        s->sum = static_cast<double>(value - small);
        s->error = static_cast<double>(small);
    } else {
        s->sum = static_cast<double>(value);
        s->error = 0.0;
    }
    s->approximate = true;
}

void sum_step(sqlite3_context* context, int, sqlite3_value** argv) {
    // SQLite hands out this block zeroed on a group's first call, which is the starting state, and
    // gives null when memory runs out.
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(context, sizeof(SumState)));
    const int type = sqlite3_value_numeric_type(argv[0]);
    if (!s || type == SQLITE_NULL) return;
    ++s->count;
    if (!s->approximate) {
        if (type != SQLITE_INTEGER) {
            start_approximate(s);
            add_real(s, sqlite3_value_double(argv[0]));
        } else {
            std::int64_t total;
            if (!__builtin_add_overflow(s->isum, sqlite3_value_int64(argv[0]), &total)) {
                s->isum = total;
            } else {
                s->overflow = true;
                start_approximate(s);
                add_integer(s, sqlite3_value_int64(argv[0]));
            }
        }
    } else if (type == SQLITE_INTEGER) {
        add_integer(s, sqlite3_value_int64(argv[0]));
    } else {
        // A real value makes the result a real anyway, so an earlier integer overflow is no longer
        // an error.
        s->overflow = false;
        add_real(s, sqlite3_value_double(argv[0]));
    }
}

void sum_final(sqlite3_context* context) {
    // Size 0 allocates nothing, so s is null for a group in which sum_step never ran.
    auto* s = static_cast<SumState*>(sqlite3_aggregate_context(context, 0));
    if (!s || s->count == 0) return;  // NULL, as SUM of no rows
    if (!s->approximate) {
        sqlite3_result_int64(context, s->isum);
    } else if (s->overflow) {
        sqlite3_result_error(context, "integer overflow", -1);
    } else if (std::isfinite(s->error)) {
        sqlite3_result_double(context, s->sum + s->error);
    } else {
        // An infinite value turns error into NaN, and adding that would spoil the infinite sum.
        sqlite3_result_double(context, s->sum);
    }
}

}  // namespace

Result<void> register_compensated_sum(sqlite3* db) {
    const int rc = sqlite3_create_function_v2(db, "sum", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr,
                                              sum_step, sum_final, nullptr);
    if (rc != SQLITE_OK) return fail(database_error_text(db, rc));
    return {};
}

}  // namespace tovalin::db
