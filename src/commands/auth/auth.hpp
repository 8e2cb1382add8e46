#pragma once
// Sign-in, first run and the administrator account: the payload records, the reply every sign-in
// screen reads (LoginResponse), and the commands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "lib/command.hpp"

namespace tovalin::commands::auth {

struct LoginPayload {
    std::string username;
    std::string password;
};

struct CreateAdminPayload {
    std::string username;
    std::string password;
    std::optional<std::string> display_name;
};

struct UpdateAdminProfilePayload {
    std::string token;
    std::optional<std::string> username;
    std::optional<std::string> display_name;
};

struct ChangePasswordPayload {
    std::string token;
    std::string current_password;
    std::string new_password;
};

// LoginResponse, always with its three keys: {"ok": true, "message": null, "token": token} ...
json::Reply login_accepted(std::string_view token);
// ... or {"ok": false, "message": message, "token": null}, a refusal the screen shows.
json::Reply login_refused(std::string_view message);

// Opens a session for the user: a new token whose digest goes into `sessions`. Answers the clear
// token, which only the client keeps.
Result<std::string> open_session(db::Pool& pool, std::int64_t user_id);

CommandResult login(const Env& env, const LoginPayload& payload);
CommandResult logout(const Env& env, const std::optional<std::string>& token);
CommandResult check_session(const Env& env, const std::optional<std::string>& token);

CommandResult is_first_run(const Env& env);
CommandResult create_initial_admin(const Env& env, const CreateAdminPayload& payload);

CommandResult get_admin_profile(const Env& env, const std::optional<std::string>& token);
CommandResult update_admin_profile(const Env& env, const UpdateAdminProfilePayload& payload);
CommandResult change_password(const Env& env, const ChangePasswordPayload& payload);

}  // namespace tovalin::commands::auth

namespace tovalin::json {

template <>
struct Shape<commands::auth::LoginPayload> {
    using R = commands::auth::LoginPayload;
    static constexpr std::string_view name = "LoginPayload";
    static constexpr auto fields = std::make_tuple(field("username", &R::username), field("password", &R::password));
};

template <>
struct Shape<commands::auth::CreateAdminPayload> {
    using R = commands::auth::CreateAdminPayload;
    static constexpr std::string_view name = "CreateAdminPayload";
    static constexpr auto fields = std::make_tuple(field("username", &R::username), field("password", &R::password),
                                                   field("display_name", &R::display_name));
};

template <>
struct Shape<commands::auth::UpdateAdminProfilePayload> {
    using R = commands::auth::UpdateAdminProfilePayload;
    static constexpr std::string_view name = "UpdateAdminProfilePayload";
    static constexpr auto fields = std::make_tuple(field("token", &R::token), field("username", &R::username),
                                                   field("display_name", &R::display_name));
};

template <>
struct Shape<commands::auth::ChangePasswordPayload> {
    using R = commands::auth::ChangePasswordPayload;
    static constexpr std::string_view name = "ChangePasswordPayload";
    static constexpr auto fields = std::make_tuple(field("token", &R::token),
                                                   field("current_password", &R::current_password),
                                                   field("new_password", &R::new_password));
};

}  // namespace tovalin::json
