#include "SessionUser.h"

#include "AccountJson.h"

namespace kaleidra {

using namespace account_json;

std::optional<SessionUser> SessionUser::fromJson(const json::Json& object, QString* error) {
    auto fail = [error](QString why) -> std::optional<SessionUser> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    if (!object.is_object()) return fail(QStringLiteral("user is not an object"));

    SessionUser user;
    if (optionalString(object, "id").found == Found::WrongType) return fail(wrongType("id", "a string"));

    const Text name = optionalString(object, "name");
    if (name.found == Found::WrongType) return fail(wrongType("name", "a string"));
    if (name.found == Found::Ok) user.name = name.value;

    const Text email = optionalString(object, "email");
    if (email.found == Found::WrongType) return fail(wrongType("email", "a string"));
    if (email.found == Found::Ok) user.email = email.value;

    const Text image = optionalString(object, "image");
    if (image.found == Found::WrongType) return fail(wrongType("image", "a string"));
    if (image.found == Found::Ok) user.image = image.value;

    return user;
}

}  // namespace kaleidra
