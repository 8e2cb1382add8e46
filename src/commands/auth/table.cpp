/*
 * Binds the command names for sign-in, first run and the administrator's account to their
 * handlers.
 */
#include "commands/auth/auth.hpp"
#include "commands/registry.hpp"

namespace tovalin::commands {

std::vector<CommandEntry> auth_commands() {
    using namespace auth;
    // The token commands take an optional token instead of a payload record, and all three answer
    // null without one, so a client that is not signed in gets no error.
    return {
        payload_command<LoginPayload>("login", Runs::task, &login),
        token_command("logout", &logout),
        token_command("check_session", &check_session),
        no_argument_command("is_first_run", Runs::task, &is_first_run),
        payload_command<CreateAdminPayload>("create_initial_admin", Runs::task, &create_initial_admin),
        token_command("get_admin_profile", &get_admin_profile),
        payload_command<UpdateAdminProfilePayload>("update_admin_profile", Runs::task, &update_admin_profile),
        payload_command<ChangePasswordPayload>("change_password", Runs::task, &change_password),
    };
}

}  // namespace tovalin::commands
