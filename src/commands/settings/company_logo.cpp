#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "commands/settings/settings.hpp"
#include "support/base64.hpp"
#include "support/error_texts.hpp"
#include "support/files.hpp"
#include "support/staging.hpp"
#include "support/text.hpp"

namespace tovalin::commands {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInvalidImagePrefix = "Image invalide: ";

// The logo's path in the data folder, which is created when it has gone.
Result<fs::path> logo_path(const Env& env) {
    auto folder = env.app.resolve_data_dir();
    if (!folder) return folder.error();
    return *folder / kLogoFileName;
}

// The logo's path when something stands there, nothing otherwise; a path that cannot be examined
// is the system's error.
Result<std::optional<fs::path>> existing_logo(const Env& env) {
    auto path = logo_path(env);
    if (!path) return path.error();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(*path, ec);
    if (status.type() == fs::file_type::not_found) return std::optional<fs::path>();
    if (ec) return fail(error_texts::os(ec));
    return std::optional<fs::path>(std::move(*path));
}

}  // namespace

// Decodes the picture and writes its bytes, whatever format they hold, as the logo. Nothing is
// touched when the text does not decode; the old logo is replaced only once the new one is whole.
CommandResult set_company_logo(const Env& env, const SetCompanyLogoPayload& payload) {
    auto bytes = base64::decode(base64::data_url_payload(text::trim(payload.image_base64)));
    if (!bytes) return fail(std::string(kInvalidImagePrefix) + bytes.error_text());
    auto path = logo_path(env);
    if (!path) return path.error();
    auto room = staging::Room::open(path->parent_path());
    if (!room) return room.error();
    if (auto r = files::replace_with(*path, *bytes, &room->folder()); !r) return r.error();
    return json::Reply(nullptr);
}

// Unlinks the logo file, and only that: a folder in its place is an error; no logo is no error.
CommandResult remove_company_logo(const Env& env) {
    auto path = logo_path(env);
    if (!path) return path.error();
    if (::unlink(path->c_str()) != 0 && errno != ENOENT) return fail(error_texts::os_errno(errno));
    return json::Reply(nullptr);
}

// The logo file's path, or null when there is no logo. The file is not read.
CommandResult get_company_logo_path(const Env& env) {
    auto logo = existing_logo(env);
    if (!logo) return logo.error();
    if (!*logo) return json::Reply(nullptr);
    return json::Reply(text::lossy_utf8((*logo)->string()));
}

// The logo as a "data:image/png;base64," URL, whatever its bytes are, or null when there is none.
// Only a file of the data folder itself is read: a link there, wherever it leads, is no logo.
CommandResult get_company_logo_data_url(const Env& env) {
    auto path = logo_path(env);
    if (!path) return path.error();
    auto bytes = files::read_regular_in(path->parent_path(), path->native());
    if (!bytes) return bytes.error();
    if (!*bytes) return json::Reply(nullptr);
    return json::Reply(base64::png_data_url(**bytes));
}

}  // namespace tovalin::commands
