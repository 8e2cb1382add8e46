#pragma once
// A data folder with a signed-in user, and the product commands run as the dispatcher runs them.

#include <string>
#include <string_view>

#include "commands/registry.hpp"
#include "lib/dispatcher.hpp"
#include "testing/fixtures.hpp"

namespace tovalin::commands {

class ProductsTest : public testing::DatabaseTest {
protected:
    // Runs a command through its table entry, with the arguments read as the dispatcher reads them.
    Reply call(std::string_view name, const std::string& args, const Env* with = nullptr) {
        for (const auto& entry : product_commands())
            if (entry.name == name) return run_command(entry, with ? *with : env, json::Value::parse(args), nullptr);
        ADD_FAILURE() << "no command " << name;
        return {false, ""};
    }
    int count(const std::string& table) { return std::stoi(scalar("SELECT COUNT(*) FROM " + table)); }

    std::string token = sign_in();
};

}  // namespace tovalin::commands
