// Runs the restore's check of stored values on a database file, as the restore runs it on its copy
// (through a memory map and a 64 MiB page cache), and prints whether the file passed.
//
//   values-check-bench FILE
//
// Prints "readable" or "unreadable" (exit 0), or the error text on stderr (exit 1).

#include <cstdio>
#include <string_view>

#include "db/connection.hpp"
#include "db/stored_values.hpp"

int main(int argc, char** argv) {
    using namespace tovalin;
    if (argc != 2) {
        std::fprintf(stderr, "usage: values-check-bench FILE\n");
        return 2;
    }
    auto database = db::Connection::open(argv[1]);
    if (!database) {
        std::fprintf(stderr, "%s\n", database.error_text().c_str());
        return 1;
    }
    for (std::string_view sql : {"PRAGMA mmap_size = 2147418112", "PRAGMA cache_size = -65536"})
        if (auto r = (*database)->execute(sql); !r) {
            std::fprintf(stderr, "%s\n", r.error_text().c_str());
            return 1;
        }
    auto readable = db::has_readable_values(**database);
    if (!readable) {
        std::fprintf(stderr, "%s\n", readable.error_text().c_str());
        return 1;
    }
    std::puts(*readable ? "readable" : "unreadable");
    return 0;
}
