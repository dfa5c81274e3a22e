/*
 * Reads one body of the version endpoint into a VersionAnswer, member by member, and returns at
 * the first fault with the members read so far plus an error text.
 */
#include "VersionAnswer.h"

#include "core/common/JsonRead.h"

namespace kaleidra {

VersionAnswer VersionAnswer::read(const QByteArray& body, const QString& member) {
    VersionAnswer answer;
    const std::optional<json::Json> parsed = json::parseObject(std::string_view(body.constData(), body.size()));
    if (!parsed) {
        answer.error = QStringLiteral("the answer is not a JSON object");
        return answer;
    }
    const json::Json& root = *parsed;
    answer.version = json::readOptionalString(root, {"version"});

    // An artefact member that is missing or not an object leaves artefact unset without any error.
    const std::string memberName = json::toStd(member);
    if (const json::Json* artefact = json::member(root, {memberName}); artefact && artefact->is_object()) {
        Artefact a;
        a.url = json::readOptionalString(*artefact, {"url"});
        a.filename = json::readOptionalString(*artefact, {"filename"});
        a.signatureUrl = json::readOptionalString(*artefact, {"signatureUrl"});
        answer.artefact = a;
    }

    // A changelog that is not an array is ignored; one non-string element sets the error and
    // leaves changelog unset, even the strings read before it.
    if (const json::Json* changelog = json::member(root, {"changelog"}); changelog && changelog->is_array()) {
        QStringList lines;
        for (const json::Json& line : *changelog) {
            if (!line.is_string()) {
                answer.error = QStringLiteral("\"changelog\" holds an element that is not a string");
                return answer;
            }
            lines << json::fromStd(line.get<std::string>());
        }
        answer.changelog = lines;
    }
    return answer;
}

}  // namespace kaleidra
