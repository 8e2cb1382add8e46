/*
 * Builds the registry entries for the company name and logo commands, binding each public name to
 * its handler and to where it runs.
 */
#include "commands/registry.hpp"
#include "commands/settings/settings.hpp"

namespace tovalin::commands {

// The logo commands touch no database and run inline on the main thread.
std::vector<CommandEntry> settings_commands() {
    // A handler that takes only Env is wrapped by no_argument_command; the two setters name their
    // payload type. Both name commands query the database, hence Runs::task.
    return {
        no_argument_command("get_company_name", Runs::task, &get_company_name),
        payload_command<SetCompanyNamePayload>("set_company_name", Runs::task, &set_company_name),
        payload_command<SetCompanyLogoPayload>("set_company_logo", Runs::inline_on_main_thread, &set_company_logo),
        no_argument_command("remove_company_logo", Runs::inline_on_main_thread, &remove_company_logo),
        no_argument_command("get_company_logo_path", Runs::inline_on_main_thread, &get_company_logo_path),
        no_argument_command("get_company_logo_data_url", Runs::inline_on_main_thread, &get_company_logo_data_url),
    };
}

}  // namespace tovalin::commands
