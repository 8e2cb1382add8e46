#pragma once
// The organisation's name (a row of app_settings) and logo (a file in the data folder). None of
// these commands checks a session: the sign-in screen shows both before anyone signs in.

#include <string>
#include <string_view>

#include "lib/command.hpp"

namespace tovalin::commands {

// The logo's file in the data folder.
inline constexpr std::string_view kLogoFileName = "company_logo.png";

struct SetCompanyNamePayload {
    std::string name;
};

struct SetCompanyLogoPayload {
    std::string image_base64;  // bare base64, or a "data:image/...;base64," URL
};

CommandResult get_company_name(const Env& env);
CommandResult set_company_name(const Env& env, const SetCompanyNamePayload& payload);

CommandResult set_company_logo(const Env& env, const SetCompanyLogoPayload& payload);
CommandResult remove_company_logo(const Env& env);
CommandResult get_company_logo_path(const Env& env);
CommandResult get_company_logo_data_url(const Env& env);

}  // namespace tovalin::commands

template <>
struct tovalin::json::Shape<tovalin::commands::SetCompanyNamePayload> {
    static constexpr std::string_view name = "SetCompanyNamePayload";
    static constexpr auto fields = std::make_tuple(json::field("name", &commands::SetCompanyNamePayload::name));
};

template <>
struct tovalin::json::Shape<tovalin::commands::SetCompanyLogoPayload> {
    static constexpr std::string_view name = "SetCompanyLogoPayload";
    static constexpr auto fields =
        std::make_tuple(json::field("image_base64", &commands::SetCompanyLogoPayload::image_base64));
};
